#!/usr/bin/env python3
"""Writes the codec's constant tables as C++ headers from the project's table
description (a JSON file of named tables with their fixed-point formats).

Usage: tools/import_tables.py TABLES.json OUTPUT_DIR

Run it again only when the table description changes; its output is committed.
"""
import json
import sys

# Output header -> (doc line, [(json key, C++ name, element type)])
GROUPS = {
    "lp_analysis_tables.h": ("LP analysis: analysis window and lag window.", [
        ("lp_analysis_window", "kAnalysisWindowQ15", "int16_t"),
        ("lag_window_high", "kLagWindowHighQ31", "int16_t"),
        ("lag_window_low", "kLagWindowLowQ31", "int16_t"),
    ]),
    "lsp_tables.h": ("LSP conversion and LSP quantiser tables.", [
        ("lsp_cosine_table", "kCosineTableQ15", "int16_t"),
        ("lsp_cosine_slope", "kCosineSlopeQ12", "int16_t"),
        ("lsp_acos_slope", "kAcosSlopeQ12", "int16_t"),
        ("lsp_root_grid", "kRootGridQ15", "int16_t"),
        ("lsp_stage1_codebook", "kLspStage1CodebookQ13", "int16_t"),
        ("lsp_stage2_codebook", "kLspStage2CodebookQ13", "int16_t"),
        ("lsp_ma_predictor", "kLspMaPredictorQ15", "int16_t"),
        ("lsp_ma_predictor_sum", "kLspMaPredictorSumQ15", "int16_t"),
        ("lsp_ma_predictor_sum_inv", "kLspMaPredictorSumInvQ12", "int16_t"),
        ("lsf_initial_memory", "kLsfInitialMemoryQ13", "int16_t"),
        ("lsp_initial", "kLspInitialQ15", "int16_t"),
    ]),
    "gain_tables.h": ("Gain quantiser tables: MA predictor, conjugate codebooks, maps, preselection.", [
        ("gain_ma_predictor", "kGainMaPredictorQ13", "int16_t"),
        ("gain_stage1_codebook", "kGainStage1Codebook", "int16_t"),
        ("gain_stage2_codebook", "kGainStage2Codebook", "int16_t"),
        ("gain_stage1_map", "kGainStage1Map", "int16_t"),
        ("gain_stage1_imap", "kGainStage1InverseMap", "int16_t"),
        ("gain_stage2_map", "kGainStage2Map", "int16_t"),
        ("gain_stage2_imap", "kGainStage2InverseMap", "int16_t"),
        ("gain_preselect_coef", "kGainPreselectCoef", "int16_t"),
        ("gain_preselect_coef_32", "kGainPreselectCoef32", "int32_t"),
        ("gain_preselect_thr1", "kGainPreselectThreshold1Q14", "int16_t"),
        ("gain_preselect_thr2", "kGainPreselectThreshold2Q15", "int16_t"),
    ]),
    "math_tables.h": ("Interpolation tables of the logarithm, power and inverse square root.", [
        ("log2_table", "kLog2TableQ15", "int16_t"),
        ("pow2_table", "kPow2TableQ14", "int16_t"),
        ("inv_sqrt_table", "kInvSqrtTableQ14", "int16_t"),
    ]),
    "filter_tables.h": ("Input and output high-pass filters.", [
        ("input_highpass_b", "kInputHighpassNumQ12", "int16_t"),
        ("input_highpass_a", "kInputHighpassDenQ12", "int16_t"),
        ("output_highpass_b", "kOutputHighpassNumQ13", "int16_t"),
        ("output_highpass_a", "kOutputHighpassDenQ13", "int16_t"),
    ]),
    "pitch_tables.h": ("Fractional-delay interpolation filter and taming zones.", [
        ("excitation_interp_filter", "kInterpFilterQ15", "int16_t"),
        ("taming_zone", "kTamingZone", "int16_t"),
    ]),
    "bitstream_tables.h": ("Field widths of the speech and SID frames.", [
        ("speech_field_bits", "kSpeechFieldBits", "int16_t"),
        ("sid_field_bits", "kSidFieldBits", "int16_t"),
    ]),
    "vad_tables.h": ("Voice-activity detector tables.", [
        ("vad_lowband_corr", "kVadLowbandCorrQ15", "int16_t"),
        ("vad_update_coefs", "kVadUpdateCoefsQ15", "int16_t"),
    ]),
    "dtx_tables.h": ("SID quantiser and comfort-noise tables.", [
        ("sid_lsp_stage1_subset", "kSidLspStage1Subset", "int16_t"),
        ("sid_lsp_stage2_subset", "kSidLspStage2Subset", "int16_t"),
        ("noise_ma_predictor_sum", "kNoiseMaPredictorSumQ15", "int16_t"),
        ("noise_ma_predictor_sum_inv", "kNoiseMaPredictorSumInvQ12", "int16_t"),
        ("sid_gain_table", "kSidGainTable", "int16_t"),
        ("sid_gain_fact", "kSidGainFactor", "int16_t"),
        ("sid_gain_marg", "kSidGainMargin", "int16_t"),
    ]),
}


# Formats stated more precisely than in the table description: both tables
# hold values from 1.0 to 2.0 (16384..32767).
FORMAT_OVERRIDES = {"pow2_table": "Q14", "inv_sqrt_table": "Q14"}


def array_type(elem, shape):
    t = elem
    for n in reversed(shape):
        t = f"std::array<{t}, {n}>"
    return t


def literal(values, indent):
    if isinstance(values[0], list):
        inner = (",\n" + " " * (indent + 2)).join(literal(v, indent + 2) for v in values)
        return "{{\n" + " " * (indent + 2) + inner + "}}"
    line, out = "", []
    for v in values:
        item = f"{v}, "
        if len(line) + len(item) > 88:
            out.append(line.rstrip())
            line = ""
        line += item
    out.append(line.rstrip().rstrip(","))
    return "{" + ("\n" + " " * (indent + 1)).join(out) + "}"


def main():
    tables = json.load(open(sys.argv[1]))
    outdir = sys.argv[2]
    used = set()
    for header, (doc, entries) in GROUPS.items():
        # Block comments only: the file is data, read by tools that strip
        # comments line by line.
        lines = ["/* " + doc,
                 " * Constants of the codec, with their fixed-point formats; generated by",
                 " * tools/import_tables.py, do not edit by hand. */",
                 "#pragma once", "", "#include <array>", "#include <cstdint>", "",
                 "namespace g729::tables {", ""]
        for key, name, elem in entries:
            t = tables[key]
            used.add(key)
            fmt = FORMAT_OVERRIDES.get(key, t['format'])
            lines.append(f"/* {t['what']} ({fmt})")
            if t.get("formula"):
                lines.append(f" * {t['formula']}")
            lines[-1] += " */"
            lines.append(f"inline constexpr {array_type(elem, t['shape'])} {name} = "
                         + literal(t["values"], 0) + ";")
            lines.append("")
        lines.append("}  /* namespace g729::tables */")
        open(f"{outdir}/{header}", "w").write("\n".join(lines) + "\n")
    missing = set(tables) - used
    if missing:
        sys.exit("tables not placed: " + ", ".join(sorted(missing)))


if __name__ == "__main__":
    main()
