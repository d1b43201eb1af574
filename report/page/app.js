// The report page: reads the data the C++ side computed (the JSON of
// #report-data, keys in report/README.md) and the audio of #audio-N, draws
// the plots with uPlot (spectrograms and the frame lane on its canvas) and
// plays the versions. It computes nothing but pixels, and makes no request.
"use strict";

(function () {
  const AXIS = 64;  // width of every left axis, so the plot areas line up
  const FRAME_TYPES = [
    { letter: "1", key: "speech", name: "Speech", color: "#2f6fdf" },
    { letter: "2", key: "sid", name: "SID", color: "#f0a020" },
    { letter: "0", key: "untransmitted", name: "Untransmitted", color: "#c9ced6" },
    { letter: "L", key: "lost", name: "Lost", color: "#d62728" },
  ];
  const VERSION_COLORS = ["#3b3f47", "#1f77b4", "#2ca02c", "#9467bd", "#8c564b", "#e377c2"];

  let data = null;
  let versions = [];   // [{label, audio, color, run|null}]
  let active = 0;
  const charts = [];   // every uPlot, all on one time axis
  const view = { min: 0, max: 1 };
  let failed = false;

  function fail(error) {
    if (failed) return;
    failed = true;
    const message = error && error.message ? error.message : String(error);
    const box = document.getElementById("error");
    box.textContent = "The report could not be shown: " + message;
    box.hidden = false;
    document.body.dataset.state = "error";
    document.body.dataset.error = message;
  }
  window.addEventListener("error", (event) => fail(event.error || event.message));
  window.addEventListener("unhandledrejection", (event) => fail(event.reason));

  // --- Data --------------------------------------------------------------

  function base64Bytes(text) {
    const binary = atob(text.replace(/\s+/g, ""));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // A base64 zlib stream, inflated by the browser.
  async function unpack(text) {
    const stream = new Blob([base64Bytes(text)]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  async function envelope(text) {
    const bytes = await unpack(text);
    const view16 = new DataView(bytes.buffer);
    const buckets = bytes.length / 4;
    const min = new Array(buckets), max = new Array(buckets);
    for (let i = 0; i < buckets; ++i) {
      min[i] = view16.getInt16(4 * i, true);
      max[i] = view16.getInt16(4 * i + 2, true);
    }
    return { min, max };
  }

  function formatTime(seconds) {
    const s = Math.max(0, seconds);
    const minutes = Math.floor(s / 60);
    const rest = (s - 60 * minutes).toFixed(1).padStart(4, "0");
    return minutes + ":" + rest;
  }

  function formatNumber(value, digits) {
    return value === null || value === undefined || !isFinite(value) ? "–" : value.toFixed(digits);
  }

  function element(tag, attributes, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attributes || {})) {
      if (k === "class") e.className = v;
      else if (k === "style") e.style.cssText = v;
      else e.setAttribute(k, v);
    }
    for (const c of children) e.append(c);
    return e;
  }

  // --- Audio -------------------------------------------------------------

  function loadAudio(version, index) {
    const blobText = document.getElementById(version.audio.id);
    if (!blobText) throw new Error("the audio of " + version.label + " is missing");
    const url = URL.createObjectURL(new Blob([base64Bytes(blobText.textContent)], { type: version.audio.mime }));
    const audio = element("audio", { id: "player-" + index, preload: "auto", "data-label": version.label });
    document.getElementById("audio-elements").append(audio);
    version.element = audio;
    return new Promise((resolve, reject) => {
      const done = () => {
        audio.removeEventListener("loadedmetadata", done);
        audio.removeEventListener("canplaythrough", done);
        resolve();
      };
      audio.addEventListener("loadedmetadata", done);
      audio.addEventListener("canplaythrough", done);
      setTimeout(() => reject(new Error("the audio of " + version.label + " did not load within 30 s")), 30000);
      audio.addEventListener("error", () => {
        const code = audio.error ? audio.error.code : 0;
        reject(new Error("the audio of " + version.label + " (" + version.audio.mime + ") cannot be played here" +
          (code ? " (media error " + code + ")" : "")));
      });
      audio.addEventListener("seeked", updatePlayheads);
      audio.addEventListener("timeupdate", updatePlayheads);
      audio.addEventListener("ended", updateControls);
      audio.addEventListener("pause", updateControls);
      audio.addEventListener("play", () => { updateControls(); animate(); });
      audio.src = url;
    });
  }

  function activeAudio() { return versions[active].element; }
  function position() { return activeAudio().currentTime; }

  function selectVersion(index) {
    if (index < 0 || index >= versions.length || index === active) return;
    const from = activeAudio();
    const to = versions[index].element;
    const time = from.currentTime;
    const playing = !from.paused && !from.ended;
    from.pause();
    to.currentTime = time;
    active = index;
    if (playing) to.play().catch(fail);
    updateControls();
  }

  function togglePlay() {
    const audio = activeAudio();
    if (audio.paused || audio.ended) {
      if (audio.ended) audio.currentTime = 0;
      audio.play().catch(fail);
    } else {
      audio.pause();
    }
  }

  function seek(time) {
    activeAudio().currentTime = Math.min(Math.max(0, time), data.duration_s);
    updatePlayheads();
  }

  function updateControls() {
    const audio = activeAudio();
    const playing = !audio.paused && !audio.ended;
    const play = document.getElementById("play");
    play.innerHTML = playing ? "&#10074;&#10074; Pause" : "&#9654; Play";
    play.setAttribute("aria-label", playing ? "Pause" : "Play");
    document.querySelectorAll("#versions button").forEach((b, i) => {
      b.setAttribute("aria-checked", String(i === active));
    });
    document.body.dataset.active = String(active);
    updatePlayheads();
  }

  let animating = false;
  function animate() {
    if (animating) return;
    animating = true;
    const step = () => {
      updatePlayheads();
      if (!activeAudio().paused) requestAnimationFrame(step);
      else animating = false;
    };
    requestAnimationFrame(step);
  }

  function updatePlayheads() {
    if (!charts.length) return;
    const t = position();
    document.getElementById("time").textContent = formatTime(t) + " / " + formatTime(data.duration_s);
    for (const u of charts) {
      const inside = t >= u.scales.x.min && t <= u.scales.x.max;
      u.playhead.style.display = inside ? "" : "none";
      if (inside) u.playhead.style.left = u.valToPos(t, "x") + "px";
    }
  }

  // --- Time axis: zoom and pan shared by every chart ----------------------

  function setView(min, max) {
    const duration = data.duration_s;
    const minimum = Math.min(duration, 0.05);
    let span = Math.min(Math.max(max - min, minimum), duration);
    min = Math.min(Math.max(0, min), duration - span);
    view.min = min;
    view.max = min + span;
    for (const u of charts) u.setScale("x", { min: view.min, max: view.max });
    updatePlayheads();
  }

  function zoom(factor, around) {
    const center = around === undefined ? (view.min + view.max) / 2 : around;
    setView(center - (center - view.min) * factor, center + (view.max - center) * factor);
  }

  function pan(fraction) {
    const shift = (view.max - view.min) * fraction;
    setView(view.min + shift, view.max + shift);
  }

  function timeAxis(showLabels) {
    return {
      size: showLabels ? 30 : 6,
      stroke: "#5d6575",
      grid: { stroke: "#eceef2", width: 1 },
      ticks: { show: showLabels, stroke: "#c4cad4", size: 4 },
      values: showLabels ? (u, ticks) => ticks.map((t) => formatAxisTime(t)) : (u, ticks) => ticks.map(() => ""),
    };
  }

  function formatAxisTime(t) {
    if (t < 60) return (Math.round(t * 1000) / 1000) + " s";
    const minutes = Math.floor(t / 60);
    const seconds = Math.round((t - 60 * minutes) * 1000) / 1000;
    return minutes + ":" + (seconds < 10 ? "0" : "") + seconds;
  }

  function valueAxis(label, values, extra) {
    return Object.assign({
      size: AXIS,
      stroke: "#5d6575",
      label,
      labelSize: 14,
      labelFont: "11px system-ui, sans-serif",
      font: "11px system-ui, sans-serif",
      grid: { stroke: "#eceef2", width: 1 },
      ticks: { stroke: "#c4cad4", size: 3 },
      values,
    }, extra || {});
  }

  function addChart(container, options, chartData) {
    const width = container.clientWidth || document.getElementById("plots").clientWidth;
    const opts = Object.assign({
      width,
      padding: [6, 12, 0, 0],
      legend: { show: false },
      scales: { x: { time: false, auto: false, range: () => [view.min, view.max] } },
      cursor: {
        sync: { key: "g729-report", setSeries: false },
        drag: { x: true, y: false, setScale: false },
        points: { show: false },
        bind: { dblclick: () => null },
      },
      select: { show: true },
    }, options);
    opts.scales = Object.assign({ x: { time: false, auto: false, range: () => [view.min, view.max] } }, options.scales || {});
    opts.hooks = Object.assign({}, options.hooks);
    opts.hooks.setSelect = [(u) => {
      if (u.select.width > 3) {
        const min = u.posToVal(u.select.left, "x"), max = u.posToVal(u.select.left + u.select.width, "x");
        setView(min, max);
      }
      u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
    }];
    const u = new uPlot(opts, chartData, container);
    u.playhead = element("div", { class: "playhead" });
    u.over.append(u.playhead);
    let downX = null;
    u.over.addEventListener("mousedown", (e) => { downX = e.clientX; });
    u.over.addEventListener("mouseup", (e) => {
      if (downX !== null && Math.abs(e.clientX - downX) < 4) {
        seek(u.posToVal(e.clientX - u.over.getBoundingClientRect().left, "x"));
      }
      downX = null;
    });
    u.over.addEventListener("dblclick", () => setView(0, data.duration_s));
    u.over.addEventListener("wheel", (e) => {
      e.preventDefault();
      const dx = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : 0;
      if (e.shiftKey || dx) {
        pan((dx || e.deltaY) > 0 ? 0.1 : -0.1);
      } else {
        const at = u.posToVal(e.clientX - u.over.getBoundingClientRect().left, "x");
        zoom(e.deltaY > 0 ? 1.25 : 0.8, at);
      }
    }, { passive: false });
    charts.push(u);
    return u;
  }

  function plotBlock(title) {
    const block = element("div", { class: "plot" });
    if (title) block.append(element("div", { class: "plot-title" }, title));
    document.getElementById("plots").append(block);
    return block;
  }

  // --- Charts --------------------------------------------------------------

  function waveformChart(version, env, fullScale, last) {
    const bucket = data.envelope.bucket_samples / data.sample_rate;
    const x = env.min.map((_, i) => i * bucket);
    const color = version.color;
    addChart(plotBlock(version.label), {
      height: 84 + (last ? 24 : 0),
      series: [{}, { stroke: color, width: 1 }, { stroke: color, width: 1 }],
      bands: [{ series: [2, 1], fill: color + "99" }],
      scales: { y: { auto: false, range: [-fullScale, fullScale] } },
      axes: [timeAxis(last), valueAxis("", (u, ticks) => ticks.map((t) => (t / 32768).toFixed(1)),
        { splits: () => [-fullScale * 0.5, 0, fullScale * 0.5] })],
    }, [x, env.min, env.max]);
  }

  // 256 colours from dark blue through magenta and orange to pale yellow.
  const PALETTE = (() => {
    const stops = [[0, [10, 10, 30]], [0.25, [60, 20, 110]], [0.5, [170, 40, 110]], [0.75, [240, 120, 40]],
      [1, [252, 245, 170]]];
    const table = new Uint8Array(256 * 3);
    for (let i = 0; i < 256; ++i) {
      const t = i / 255;
      let k = 0;
      while (k < stops.length - 2 && t > stops[k + 1][0]) ++k;
      const [t0, c0] = stops[k], [t1, c1] = stops[k + 1];
      const f = (t - t0) / (t1 - t0);
      for (let c = 0; c < 3; ++c) table[3 * i + c] = Math.round(c0[c] + f * (c1[c] - c0[c]));
    }
    return table;
  })();

  function spectrogramImage(levels) {
    const { bins, columns } = data.spectrogram;
    if (levels.length !== bins * columns) throw new Error("a spectrogram has " + levels.length + " levels, not " + bins * columns);
    const canvas = element("canvas");
    canvas.width = columns;
    canvas.height = bins;
    const ctx = canvas.getContext("2d");
    const image = ctx.createImageData(columns, bins);
    const pixels = image.data;
    for (let c = 0; c < columns; ++c) {
      for (let b = 0; b < bins; ++b) {
        const level = levels[c * bins + b];
        const p = 4 * ((bins - 1 - b) * columns + c);  // lowest bin at the bottom
        pixels[p] = PALETTE[3 * level];
        pixels[p + 1] = PALETTE[3 * level + 1];
        pixels[p + 2] = PALETTE[3 * level + 2];
        pixels[p + 3] = 255;
      }
    }
    ctx.putImageData(image, 0, 0);
    return canvas;
  }

  function spectrogramChart(version, levels, last) {
    const image = spectrogramImage(levels);
    const spec = data.spectrogram;
    const columnSeconds = spec.hop_samples / data.sample_rate;
    const nyquist = spec.bins * spec.bin_hz;
    addChart(plotBlock(version.label), {
      height: 120 + (last ? 24 : 0),
      series: [{}],
      scales: { y: { auto: false, range: [0, nyquist] } },
      axes: [Object.assign(timeAxis(last), { grid: { show: false } }),
        valueAxis("kHz", (u, ticks) => ticks.map((t) => (t / 1000).toString()),
          { splits: () => [0, 1000, 2000, 3000], grid: { show: false } })],
      hooks: {
        drawClear: [(u) => {
          const { left, top, width, height } = u.bbox;
          const c0 = u.scales.x.min / columnSeconds, c1 = u.scales.x.max / columnSeconds;
          u.ctx.imageSmoothingEnabled = c1 - c0 > width;
          u.ctx.drawImage(image, c0, 0, c1 - c0, spec.bins, left, top, width, height);
        }],
      },
    }, [[0, data.duration_s]]);
  }

  function frameLane(version, last) {
    const run = version.run;
    const types = run.frame_types;
    const frameSeconds = data.frame_ms / 1000;
    const colors = {};
    for (const t of FRAME_TYPES) colors[t.letter] = t.color;
    const block = plotBlock("Frame types: " + version.label);
    addChart(block, {
      height: 30,
      series: [{}],
      scales: { y: { auto: false, range: [0, 1] } },
      axes: [Object.assign(timeAxis(false), { grid: { show: false } }),
        valueAxis("", (u, ticks) => ticks.map(() => ""), { ticks: { show: false }, grid: { show: false } })],
      hooks: {
        drawClear: [(u) => {
          const { top, height } = u.bbox;
          const first = Math.max(0, Math.floor(u.scales.x.min / frameSeconds));
          const end = Math.min(types.length, Math.ceil(u.scales.x.max / frameSeconds));
          u.ctx.save();
          u.ctx.beginPath();
          u.ctx.rect(u.bbox.left, top, u.bbox.width, height);
          u.ctx.clip();
          for (let f = first; f < end;) {
            let g = f + 1;
            while (g < end && types[g] === types[f]) ++g;
            const x0 = u.valToPos(f * frameSeconds, "x", true), x1 = u.valToPos(g * frameSeconds, "x", true);
            u.ctx.fillStyle = colors[types[f]] || "#000";
            u.ctx.fillRect(x0, top, Math.max(1, x1 - x0), height);
            f = g;
          }
          u.ctx.restore();
        }],
      },
    }, [[0, data.duration_s]]);
    const legend = element("div", { class: "legend", "data-run": String(version.runIndex) });
    for (const t of FRAME_TYPES) {
      const count = run.frames[t.key];
      legend.append(element("span", { "data-frame-type": t.key, "data-count": String(count) },
        element("span", { class: "swatch", style: "background:" + t.color }),
        t.name + " ", element("span", { class: "count" }, String(count))));
    }
    block.append(legend);
  }

  function stepSeries(values, step) {
    // x at the start of each step, and one more point at the end so the last
    // step is drawn to the end of the recording.
    const x = values.map((_, i) => i * step);
    x.push(Math.max(data.duration_s, x.length ? x[x.length - 1] : 0));
    return { x, y: values.concat([values.length ? values[values.length - 1] : null]) };
  }

  function lineChart(title, unit, runsShown, seriesOf, step, height, range, extra) {
    const block = plotBlock(title);
    const xs = stepSeries(seriesOf(runsShown[0]), step).x;
    const series = [{ label: "time", value: (u, v) => (v === null ? "–" : formatAxisTime(v)) }];
    const columns = [xs];
    for (const v of runsShown) {
      series.push({
        label: v.label, stroke: v.color, width: 1.5,
        paths: uPlot.paths.stepped({ align: 1 }),
        points: { show: false },
        value: (u, value) => (value === null || value === undefined ? "–" : value.toFixed(2) + " " + unit),
      });
      columns.push(stepSeries(seriesOf(v), step).y);
    }
    if (extra) extra(series, columns, xs);
    addChart(block, {
      height,
      legend: { show: true, live: true },
      series,
      scales: { y: range ? { auto: false, range } : { auto: true } },
      axes: [timeAxis(true), valueAxis(unit, null)],
    }, columns);
    return block;
  }

  function bitrateChart() {
    const runs = versions.filter((v) => v.run);
    const step = runs[0].run.bitrate_series.step_s;
    const block = lineChart("Bit rate", "kbit/s", runs, (v) => v.run.bitrate_series.kbps, step, 130, [0, 9],
      (series, columns, xs) => {
        for (const v of runs.filter((r) => r.run.vad)) {
          series.push({
            label: "mean " + v.label, stroke: v.color, width: 1, dash: [6, 4], points: { show: false },
            value: () => v.run.bitrate_kbps.toFixed(2) + " kbit/s",
          });
          columns.push(xs.map(() => v.run.bitrate_kbps));
        }
      });
    const summary = element("div", { class: "summary" });
    for (const v of runs.filter((r) => r.run.vad)) {
      const line = element("div", { "data-run": String(v.runIndex) });
      line.append(v.label + ": mean ", element("b", {}, v.run.bitrate_kbps.toFixed(2) + " kbit/s"),
        ", DTX saved ", element("b", {}, (100 * v.run.dtx_saving).toFixed(1) + " %"),
        " of the bits of coding every frame as speech (8 kbit/s)");
      summary.append(line);
    }
    block.append(summary);
  }

  // --- Tables --------------------------------------------------------------

  function figuresTable() {
    const table = document.getElementById("figures-table");
    const head = ["Version", "Speech", "SID", "Untransm.", "Lost", "Bit rate", "DTX saved", "Seg. SNR", "LSD",
      "Cepstral d.", "Lag", "LSP low corr.", "LSP high corr.", "Synth. overflows"];
    table.append(element("thead", {}, element("tr", {}, ...head.map((h) => element("th", {}, h)))));
    const body = element("tbody");
    for (const v of versions.filter((x) => x.run)) {
      const r = v.run;
      const enc = r.events.encoder, dec = r.events.decoder;
      const cells = [v.label, r.frames.speech, r.frames.sid, r.frames.untransmitted, r.frames.lost,
        r.bitrate_kbps.toFixed(2) + " kbit/s", (100 * r.dtx_saving).toFixed(1) + " %",
        formatNumber(r.segsnr_db, 2) + " dB", formatNumber(r.lsd_db, 2) + " dB", formatNumber(r.cepstral_db, 2) + " dB",
        (1000 * r.lag_samples / data.sample_rate).toFixed(3) + " ms",
        enc.lsp_low_corrections + " / " + dec.lsp_low_corrections,
        enc.lsp_high_corrections + " / " + dec.lsp_high_corrections,
        String(dec.synthesis_overflows)];
      body.append(element("tr", { "data-run": String(v.runIndex) }, ...cells.map((c) => element("td", {}, String(c)))));
    }
    table.append(body);
    const lossy = versions.filter((x) => x.run && x.run.loss > 0).map((x) => x.label + ": " + x.run.loss +
      " % of frames lost in bursts of " + x.run.burst + " frames on average (seed " + x.run.seed + ")");
    table.append(element("caption", { class: "note" },
      ["Figures of each version against the original; LSP corrections: encoder / decoder."].concat(lossy).join(" ")));

    const perSecond = document.getElementById("per-second-table");
    const runs = versions.filter((x) => x.run);
    const headRow = element("tr", {}, element("th", {}, "Second"));
    for (const v of runs) headRow.append(element("th", {}, v.label + " SNR"), element("th", {}, v.label + " LSD"));
    perSecond.append(element("thead", {}, headRow));
    const rows = element("tbody");
    const seconds = runs[0].run.per_second.segsnr_db.length;
    for (let s = 0; s < seconds; ++s) {
      const row = element("tr", {}, element("td", {}, s + "–" + (s + 1) + " s"));
      for (const v of runs) {
        row.append(element("td", {}, formatNumber(v.run.per_second.segsnr_db[s], 2)),
          element("td", {}, formatNumber(v.run.per_second.lsd_db[s], 2)));
      }
      rows.append(row);
    }
    perSecond.append(rows);
  }

  function describeInput() {
    const input = data.input;
    document.getElementById("source").textContent = input.source;
    document.title = "G.729 report: " + input.source;
    const channels = input.channels === 1 ? "1 channel" : input.channels + " channels";
    const how = input.resampled ? "resampled to 8000 Hz mono for coding" : "coded as it is (8000 Hz mono)";
    document.getElementById("input-description").textContent =
      input.sample_rate + " Hz, " + channels + ", " + how + "; " + formatTime(data.duration_s) + " (" +
      data.frame_count + " frames of 10 ms)";
  }

  // --- Start ---------------------------------------------------------------

  function buildPlayer() {
    const box = document.getElementById("versions");
    versions.forEach((v, i) => {
      const button = element("button", { type: "button", role: "radio", "aria-checked": String(i === 0),
        "data-index": String(i) }, element("span", { class: "key" }, String(i + 1)), v.label);
      button.addEventListener("click", () => selectVersion(i));
      box.append(button);
    });
    document.getElementById("last-key").textContent = String(versions.length);
    document.getElementById("play").addEventListener("click", togglePlay);
    document.getElementById("zoom-in").addEventListener("click", () => zoom(0.5));
    document.getElementById("zoom-out").addEventListener("click", () => zoom(2));
    document.getElementById("zoom-fit").addEventListener("click", () => setView(0, data.duration_s));
    document.addEventListener("keydown", (e) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key === " ") {
        e.preventDefault();
        togglePlay();
      } else if (/^[1-9]$/.test(e.key) && Number(e.key) <= versions.length) {
        e.preventDefault();
        selectVersion(Number(e.key) - 1);
      } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
        e.preventDefault();
        pan(e.key === "ArrowLeft" ? -0.2 : 0.2);
      } else if (e.key === "+" || e.key === "=") {
        zoom(0.5);
      } else if (e.key === "-") {
        zoom(2);
      } else if (e.key === "0") {
        setView(0, data.duration_s);
      }
    });
    window.addEventListener("resize", () => {
      const width = document.getElementById("plots").clientWidth;
      for (const u of charts) u.setSize({ width, height: u.height });
      updatePlayheads();
    });
  }

  async function main() {
    const source = document.getElementById("report-data");
    if (!source) throw new Error("the page holds no data");
    data = JSON.parse(source.textContent);
    if (data.format !== "g729-report" || !Array.isArray(data.runs) || !data.runs.length) {
      throw new Error("the data is not that of a G.729 report");
    }
    if (typeof uPlot !== "function") throw new Error("the plotting library is missing");
    view.max = data.duration_s;
    versions = [Object.assign({ run: null, runIndex: -1 }, data.original)]
      .concat(data.runs.map((r, i) => Object.assign({ run: r, runIndex: i }, r)));
    versions.forEach((v, i) => { v.color = VERSION_COLORS[i % VERSION_COLORS.length]; });

    describeInput();
    buildPlayer();
    const loading = Promise.all(versions.map(loadAudio));
    const envelopes = await Promise.all(versions.map((v) => envelope(v.waveform)));
    const spectra = await Promise.all(versions.map((v) => unpack(v.spectrogram)));
    let peak = 1;
    for (const e of envelopes) for (let i = 0; i < e.min.length; ++i) peak = Math.max(peak, -e.min[i], e.max[i]);
    const fullScale = Math.min(32768, peak * 1.05);

    const plots = document.getElementById("plots");
    plots.append(element("div", { class: "group-title" }, "Waveforms"));
    versions.forEach((v, i) => waveformChart(v, envelopes[i], fullScale, i === versions.length - 1));
    plots.append(element("div", { class: "group-title" }, "Spectrograms"));
    versions.forEach((v, i) => spectrogramChart(v, spectra[i], i === versions.length - 1));
    const laned = versions.filter((v) => v.run && v.run.vad);
    if (laned.length) plots.append(element("div", { class: "group-title" }, "Transmission"));
    laned.forEach((v, i) => frameLane(v, i === laned.length - 1));
    bitrateChart();
    const runs = versions.filter((v) => v.run);
    plots.append(element("div", { class: "group-title" }, "Quality per second"));
    lineChart("Segmental SNR", "dB", runs, (v) => v.run.per_second.segsnr_db, 1, 130, null);
    lineChart("Log-spectral distance", "dB", runs, (v) => v.run.per_second.lsd_db, 1, 130, null);
    figuresTable();

    await loading;
    updateControls();
    setView(0, data.duration_s);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    if (!failed) document.body.dataset.state = "ready";
  }

  function start() { main().catch(fail); }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
