// Opens a report page from disk in Debian's chromium (headless, through
// playwright-core) and checks it as a listener would use it:
//   no console error and no request beyond the file itself; state "ready";
//   one audio element per version, each as long as the recording (20 ms);
//   switching from version 1 to 2 (key 2) while playing keeps the position;
//   the frame-type legends show the frame counts of the data, and those of
//   `g729 info --json` of the same encode (given the tool and the input);
//   a copy with damaged audio shows an error and state "error";
// and saves a screenshot.
// Usage: node browser_test.mjs REPORT.html SCREENSHOT.png [G729 IN]
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { pathToFileURL } from "node:url";
import fs from "node:fs";
import path from "node:path";

const [reportPath, screenshotPath, g729Path, inputPath] = process.argv.slice(2);
if (!reportPath || !screenshotPath) {
  console.error("usage: node browser_test.mjs REPORT.html SCREENSHOT.png [G729 IN]");
  process.exit(2);
}

// Frame counts of `g729 encode --vad IN` as `g729 info --json` gives them.
function infoFrames() {
  const bit = screenshotPath.replace(/\.png$/, "") + "_vad.bit";
  execFileSync(g729Path, ["encode", "--vad", inputPath, bit]);
  return JSON.parse(execFileSync(g729Path, ["info", "--json", bit], { encoding: "utf8" })).frames;
}

function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error("chromium is not on PATH: install Debian's chromium (bash scripts/install-packages.sh chromium)");
}

const failures = [];
function check(condition, what) {
  console.log(`${condition ? "ok  " : "FAIL"} ${what}`);
  if (!condition) failures.push(what);
}

const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
  "--disable-gpu", "--mute-audio", "--autoplay-policy=no-user-gesture-required"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");

const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const url = pathToFileURL(path.resolve(reportPath)).href;
  const consoleErrors = [];
  const requests = [];
  page.on("console", (m) => { if (m.type() === "error") consoleErrors.push(m.text()); });
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  // The page plays its embedded audio through blob: URLs it makes itself:
  // memory, not a request. Anything else but the file is.
  const blobs = [];
  page.on("request", (r) => {
    if (r.url() === url) return;
    if (r.url().startsWith("blob:")) blobs.push(r.url());
    else requests.push(r.url());
  });

  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.state !== "loading", null, { timeout: 60000 });
  const state = await page.evaluate(() => document.body.dataset.state);
  const error = await page.evaluate(() => document.body.dataset.error || "");
  check(state === "ready", `state is "ready" (it is "${state}"${error ? ": " + error : ""})`);

  const data = await page.evaluate(() => JSON.parse(document.getElementById("report-data").textContent));
  const durations = await page.$$eval("audio", (list) => list.map((a) => a.duration));
  check(durations.length === data.runs.length + 1,
    `${data.runs.length + 1} audio elements: the original and each version (found ${durations.length})`);
  check(durations.length >= 3, "at least three players (original, VAD off, VAD on)");
  for (const [i, d] of durations.entries()) {
    check(Math.abs(d - data.duration_s) <= 0.02, `audio ${i + 1} lasts ${d} s, the recording ${data.duration_s} s`);
  }

  // Play version 1 from 2 s on, switch to version 2 while it plays.
  await page.keyboard.press("1");
  await page.evaluate(() => new Promise((resolve) => {
    const a = document.getElementById("player-0");
    a.addEventListener("seeked", resolve, { once: true });
    a.currentTime = 2;
  }));
  await page.keyboard.press(" ");
  await page.waitForFunction(() => document.getElementById("player-0").currentTime > 2.3, null, { timeout: 10000 });
  await page.keyboard.press("2");
  const switched = await page.evaluate(() => ({
    from: document.getElementById("player-0").currentTime,
    fromPaused: document.getElementById("player-0").paused,
    to: document.getElementById("player-1").currentTime,
    toPaused: document.getElementById("player-1").paused,
    active: document.body.dataset.active,
  }));
  check(switched.active === "1", `key 2 makes version 2 the active one (active ${switched.active})`);
  check(switched.fromPaused && !switched.toPaused, "version 1 paused, version 2 playing");
  check(Math.abs(switched.to - switched.from) < 0.1,
    `version 2 goes on at ${switched.to.toFixed(3)} s where version 1 stopped (${switched.from.toFixed(3)} s)`);
  await page.waitForFunction(() => document.getElementById("player-1").currentTime > 2.6, null, { timeout: 10000 });
  await page.keyboard.press(" ");
  check(await page.evaluate(() => document.getElementById("player-1").paused), "space pauses");

  // Legends of the frame-type lanes against the data.
  const legends = await page.$$eval(".legend[data-run]", (list) => list.map((l) => ({
    run: Number(l.dataset.run),
    counts: Object.fromEntries([...l.querySelectorAll("[data-frame-type]")].map((e) =>
      [e.dataset.frameType, Number(e.querySelector(".count").textContent)])),
  })));
  const vadRuns = data.runs.filter((r) => r.vad).length;
  check(legends.length === vadRuns, `one frame-type legend per VAD-on version (${legends.length} of ${vadRuns})`);
  for (const legend of legends) {
    const frames = data.runs[legend.run].frames;
    const same = ["speech", "sid", "untransmitted", "lost"].every((k) => legend.counts[k] === frames[k]);
    check(same, `legend of ${data.runs[legend.run].label} ${JSON.stringify(legend.counts)} equals ${JSON.stringify(frames)}`);
  }

  if (g729Path) {
    const info = infoFrames();
    const vadOn = legends.find((l) => data.runs[l.run].vad && data.runs[l.run].loss === 0);
    check(vadOn && ["speech", "sid", "untransmitted"].every((k) => vadOn.counts[k] === info[k]),
      `VAD-on legend ${JSON.stringify(vadOn && vadOn.counts)} equals g729 info --json ${JSON.stringify(info)}`);
    const lossy = legends.find((l) => data.runs[l.run].loss > 0);
    if (lossy) {
      const counts = lossy.counts;
      check(counts.sid + counts.speech + counts.lost === info.sid + info.speech &&
        counts.untransmitted === info.untransmitted,
        "with loss, the lost frames come out of the sent ones (speech and SID) only");
    }
  }

  // Zoomed in, every plot still shares one time axis: the playheads of all
  // of them stand at the same place on the screen.
  await page.keyboard.press("+");
  await page.keyboard.press("ArrowRight");
  await page.evaluate((t) => new Promise((resolve) => {
    const a = document.getElementById("player-1");
    a.addEventListener("seeked", () => requestAnimationFrame(resolve), { once: true });
    a.currentTime = t;
  }), data.duration_s * 0.6);
  const shownTime = await page.evaluate(() => document.getElementById("time").textContent);
  const seconds = data.duration_s * 0.6;
  const expected = Math.floor(seconds / 60) + ":" + (seconds % 60).toFixed(1).padStart(4, "0");
  check(shownTime.startsWith(expected), `a seek moves the playhead and the time shown (${shownTime}, ${expected} expected)`);
  const heads = await page.$$eval(".playhead", (list) => list.map((h) => ({
    shown: h.style.display !== "none", x: h.getBoundingClientRect().left })));
  const plots = await page.$$eval(".plot .u-over", (list) => list.length);
  check(plots >= 2 * durations.length + 3 && heads.length === plots,
    `waveform, spectrogram, lane, bit-rate and quality plots with a playhead each (${plots})`);
  check(heads.every((h) => h.shown) && Math.max(...heads.map((h) => h.x)) - Math.min(...heads.map((h) => h.x)) < 1.5,
    `zoomed and panned, all playheads line up (x ${[...new Set(heads.map((h) => h.x.toFixed(1)))].join(", ")})`);

  await page.keyboard.press("0");
  // Playhead a third of the way in for the picture.
  await page.evaluate((t) => new Promise((resolve) => {
    const a = document.getElementById("player-1");
    a.addEventListener("seeked", () => requestAnimationFrame(resolve), { once: true });
    a.currentTime = t;
  }), data.duration_s / 3);
  await page.screenshot({ path: screenshotPath, fullPage: true });
  console.log(`screenshot: ${screenshotPath}`);

  check(consoleErrors.length === 0, `no console error${consoleErrors.length ? ": " + consoleErrors.join(" | ") : ""}`);
  check(requests.length === 0, `no request beyond the file${requests.length ? ": " + requests.join(", ") : ""}`);
  const made = await page.evaluate(() => [...document.querySelectorAll("audio")].map((a) => a.src));
  check(blobs.every((b) => made.includes(b)), "every blob: URL read is one of the page's own audio elements");

  // A page whose second version's audio is damaged says so instead of
  // pretending to be ready.
  const damagedPath = screenshotPath.replace(/\.png$/, "") + "_damaged.html";
  const html = fs.readFileSync(reportPath, "utf8")
    .replace(/(<script type="application\/octet-stream" id="audio-1">)[^<]*/, "$1AAAAAAAA");
  fs.writeFileSync(damagedPath, html);
  const damaged = await browser.newPage();
  await damaged.goto(pathToFileURL(path.resolve(damagedPath)).href);
  await damaged.waitForFunction(() => document.body.dataset.state !== "loading", null, { timeout: 60000 });
  const shown = await damaged.evaluate(() => ({
    state: document.body.dataset.state,
    message: document.getElementById("error").hidden ? "" : document.getElementById("error").textContent,
  }));
  check(shown.state === "error" && shown.message.includes(data.runs[0].label),
    `damaged audio: state "${shown.state}", message "${shown.message}"`);
} finally {
  await browser.close();
}

if (failures.length) {
  console.error(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log("all browser checks passed");
