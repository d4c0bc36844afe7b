// The running unit's tree as a remote client browses it: every node the application and its
// blocks make, with its key, label, type, range, default, options and style, in the order the
// children are made; and the chain the audio processor lists at start.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/app/RunningApp.h"
#include "tests/support/ReplyLines.h"

using namespace std::chrono_literals;

namespace {
std::string fixed(float x) {
  char text[64];
  snprintf(text, sizeof text, "%f", static_cast<double>(x));
  return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string options(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += quoted(list[i]);
  }
  return out + "]";
}

constexpr int kAuto = -1;  // decimals left to the node

// One expected node: its path and the body of its browse line, built from the figures of the
// node's definition.
struct Row {
  std::string path;
  std::string body;
};

struct Float {
  std::string label;
  float min, max, def;
  std::string unit;
  float shape;
  bool inverted;
  int decimals;
  bool linkable = false;
  std::string style = "";
};

std::string line(const Float& f) {
  std::string out = "{\"desc\":" + quoted(f.label) + ",\"value\":" + fixed(f.def) + ",\"type\":\"float\"";
  if (f.linkable) out += ",\"link\":true";
  if (!f.style.empty()) out += ",\"style\":" + quoted(f.style);
  out += ",\"min\":" + fixed(f.min) + ",\"max\":" + fixed(f.max) + ",\"def\":" + fixed(f.def) +
         ",\"unit\":" + quoted(f.unit) + ",\"shape\":" + fixed(f.shape) + ",\"inv\":" + (f.inverted ? "1" : "0");
  if (f.decimals != kAuto) out += ",\"dec\":" + std::to_string(f.decimals);
  return out + "}";
}

std::string enumLine(const std::string& label, const std::vector<std::string>& opts, const std::string& def) {
  return "{\"desc\":" + quoted(label) + ",\"value\":" + quoted(def) + ",\"type\":\"enum\",\"def\":" + quoted(def) +
         ",\"options\":" + options(opts) + "}";
}

std::string onOff(const std::string& label = "Enable") { return enumLine(label, {"ON", "OFF"}, "OFF"); }

std::string item(const std::string& label, const std::string& value, const std::string& type,
                 const std::string& style = "") {
  return "{\"desc\":" + quoted(label) + ",\"value\":" + quoted(value) + ",\"type\":\"item\"" +
         (style.empty() ? "" : ",\"style\":" + quoted(style)) + ",\"item_type\":" + quoted(type) +
         ",\"def\":" + quoted(value) + "}";
}

std::string folder(const std::string& label, const std::string& type, const std::string& style = "") {
  return item(label, "", type, style);
}

std::string chainFolder(const std::string& label, const std::string& color) {
  return folder(label, "hfolder", "color:#" + color + ";mode:mini;");
}

std::string selector(const std::string& label, const std::string& listPath) {
  return "{\"desc\":" + quoted(label) + ",\"value\":\"\",\"type\":\"plist\",\"ref\":" + quoted(listPath) + "}";
}

std::string list(const std::string& label, int count, int size, int group, int chunk, bool gzip,
                 const std::string& type) {
  std::string names = "[";
  for (int i = 0; i < count; ++i) names += i ? ",\"\"" : "\"\"";
  return "{\"desc\":" + quoted(label) + ",\"value\":" + names + "],\"type\":\"list\",\"size\":" + std::to_string(size) +
         ",\"count\":" + std::to_string(count) + ",\"group\":" + std::to_string(group) +
         ",\"chunk\":" + std::to_string(chunk) + (gzip ? ",\"gzip\":true" : "") + ",\"item_type\":" + quoted(type) + "}";
}

std::string ccLine(int number, const std::string& target) {
  return "{\"desc\":\"Midi CC\",\"value\":" + std::to_string(number) + ",\"type\":\"ctrl\",\"ref\":" + quoted(target) +
         ",\"src\":\"midicc\"}";
}

const std::vector<std::string> kSubdivisions = {"4/4", "2/4", "1/4", "Dotted 8th", "1/8", "1/16", "Triplet"};
const std::vector<std::string> kDelaySubdivisions = {"1/4", "Dotted 8th", "1/8", "1/16", "Triplet"};
const std::vector<std::string> kLocks = {"Unlocked", "Global", "Preset"};

// The folder of a modulation block, pre-amp (mono) or post (with stereo phases).
void modulation(std::vector<Row>& rows, const std::string& f, bool stereo) {
  rows.push_back({f + "\\on_off", onOff()});
  rows.push_back({f + "\\mode", enumLine("Mode", {"Chorus", "Flanger", "Phaser"}, "Chorus")});
  rows.push_back({f + "\\rate", item("Rate", "partempo", "module")});
  rows.push_back({f + "\\dpth", line(Float{"Depth", 0, 100, 50, "%", 0.5f, false, 0, true})});
  rows.push_back({f + "\\mix", line(Float{"Dry-Wet", 0, 100, 50, "%", 0.5f, false, 0, true})});
  rows.push_back({f + "\\tcfolder", folder("Tone and Character", "vfolder")});
  rows.push_back({f + "\\trfolder", folder("Tremolo", "vfolder", "color:#FFFF00;")});
  rows.push_back({f + "\\rate\\rawdata", line(Float{"Rate", 0.05f, 8, 1, "Hz", 0.15f, false, kAuto})});
  rows.push_back({f + "\\rate\\sbdv", enumLine("Time Subdivision", kSubdivisions, "1/4")});
  rows.push_back({f + "\\rate\\lock", enumLine("Lock Options", kLocks, "Unlocked")});
  rows.push_back({f + "\\tcfolder\\emp", line(Float{"Emphasis", 0, 100, 50, "%", 0.5f, false, 0, true})});
  rows.push_back({f + "\\tcfolder\\shape", enumLine("Shape", {"Triang", "Sin", "Square"}, "Triang")});
  rows.push_back({f + "\\tcfolder\\hicut", line(Float{"Hi-Cut", 900, 20000, 18000, "Hz", 0.2f, true, 0, true})});
  rows.push_back({f + "\\tcfolder\\locut", line(Float{"Lo-Cut", 20, 1200, 20, "Hz", 0.2f, false, 0, true})});
  if (stereo) rows.push_back({f + "\\tcfolder\\sphase", line(Float{"Stereo Phase", 0, 180, 0, "deg", 0.5f, false, 0})});
  rows.push_back({f + "\\trfolder\\on_off", onOff()});
  rows.push_back({f + "\\trfolder\\rate", item("Rate", "partempo", "module")});
  rows.push_back({f + "\\trfolder\\dpt", line(Float{"Depth", 0, 100, 25, "%", 0.5f, false, 0, true})});
  rows.push_back({f + "\\trfolder\\wave", line(Float{"Waveform", 0, 100, 0, "%", 0.5f, false, 0, true})});
  if (stereo) rows.push_back({f + "\\trfolder\\sphase", line(Float{"Stereo Phase", 0, 180, 0, "deg", 0.5f, false, 0})});
  rows.push_back({f + "\\trfolder\\rate\\rawdata", line(Float{"Rate", 0.7f, 15, 4, "Hz", 0.2f, false, kAuto})});
  rows.push_back({f + "\\trfolder\\rate\\lock", enumLine("Lock Options", kLocks, "Unlocked")});
  rows.push_back({f + "\\trfolder\\rate\\sbdv",
                  enumLine("Time Subdivision", {"4/4", "2/4", "1/4", "Dotted 8th", "1/8", "1/16", "1/32", "Triplet"}, "1/4")});
}

void namPlayer(std::vector<Row>& rows, const std::string& f, const std::string& list) {
  rows.push_back({f + "\\on_off", onOff()});
  rows.push_back({f + "\\model", selector("Model", list)});
  rows.push_back({f + "\\gain", line(Float{"Gain", -20, 20, 0, "dB", 0.5f, false, 1})});
  rows.push_back({f + "\\lvl", line(Float{"Volume", 0, 100, 50, "%", 0.5f, false, 0})});
  rows.push_back({f + "\\low", line(Float{"Low", -15, 15, 0, "dB", 0.5f, false, 1})});
  rows.push_back({f + "\\mid", line(Float{"Mid", -15, 15, 0, "dB", 0.5f, false, 1})});
  rows.push_back({f + "\\treble", line(Float{"Treble", -15, 15, 0, "dB", 0.5f, false, 1})});
}

// Every node outside "sys", in the order each parent's children are made.
std::vector<Row> expectedTree() {
  std::vector<Row> rows;
  const std::string app = "root\\app";
  rows.push_back({"root\\presets", list("Presets", 60, 16384, 3, 128, false, "pst_pst")});
  rows.push_back({"root\\settings", folder("Settings", "sfolder")});
  rows.push_back({"root\\nam_amp", list("NAM list", 50, 524288, 0, 1024, true, "nam")});
  rows.push_back({"root\\nam_drive", list("NAM list", 50, 524288, 0, 1024, true, "nam")});
  rows.push_back({"root\\ir_list", list("IR list", 20, 8192, 0, 128, false, "wav_48000")});
  for (int i = 1; i <= 4; ++i)
    rows.push_back({"root\\assign" + std::to_string(i), item("assing" + std::to_string(i), "", "string")});
  std::string pc = "[";
  for (int i = 0; i < 60; ++i) {
    if (i > 0) pc += ',';
    pc += std::to_string(i);
  }
  rows.push_back({"root\\cpst", "{\"desc\":\"Midi PC\",\"value\":" + pc +
                                    "],\"type\":\"ctrl\",\"ref\":\"root\\\\app\\\\preset\",\"src\":\"midipc\"}"});
  const char* ccTargets[] = {"app\\\\drive",      "app\\\\mod_pre", "app\\\\amp",  "app\\\\ir",
                             "app\\\\reverb",     "app\\\\mod",     "app\\\\mod\\\\trfolder",
                             "app\\\\comp",       "app\\\\gate",    "app\\\\delay", "settings\\\\tuner"};
  for (int i = 0; i < 11; ++i)
    rows.push_back({"root\\_cc" + std::to_string(i + 1), ccLine(i + 1, std::string("root\\\\") + ccTargets[i] + "\\\\on_off")});
  rows.push_back({"root\\multi1", "{\"desc\":\"Control\",\"value\":\"\",\"type\":\"ctrl\",\"src\":\"\"}"});
  rows.push_back({"root\\multi2", "{\"desc\":\"Control\",\"value\":\"\",\"type\":\"ctrl\",\"src\":\"\"}"});
  rows.push_back({"root\\usb", folder("USB", "sfolder")});

  rows.push_back({app + "\\preset", selector("Preset", "root\\\\presets")});
  rows.push_back({app + "\\gate", chainFolder("Gate", "888844")});
  rows.push_back({app + "\\exp", chainFolder("Expr", "88FF66")});
  rows.push_back({app + "\\comp", chainFolder("Comp", "FFFF00")});
  rows.push_back({app + "\\mod_pre", chainFolder("Mod", "7777FF")});
  rows.push_back({app + "\\drive", chainFolder("Drive", "FF6600")});
  rows.push_back({app + "\\amp", chainFolder("Amp", "FF0000")});
  rows.push_back({app + "\\ir", chainFolder("IR", "FF8844")});
  rows.push_back({app + "\\eq", chainFolder("Eq", "FFAA00")});
  rows.push_back({app + "\\mod", chainFolder("Mod", "00FFFF")});
  rows.push_back({app + "\\delay", chainFolder("Delay", "00FF00")});
  rows.push_back({app + "\\reverb", chainFolder("Rev", "FF00FF")});
  rows.push_back({app + "\\output", folder("Master", "hfolder", "mode:mini;")});

  rows.push_back({"root\\settings\\tuner", folder("Tuner", "hfolder")});
  rows.push_back({"root\\settings\\input", folder("Input", "hfolder")});
  rows.push_back({"root\\settings\\misc", folder("Misc", "hfolder")});
  rows.push_back({"root\\usb\\usb_mode", enumLine("Mode", {"Data", "Audio"}, "Data")});
  rows.push_back({"root\\usb\\mode", enumLine("Audio Mode", {"STANDARD", "MONITOR"}, "MONITOR")});
  rows.push_back({"root\\usb\\_status", enumLine("Connection status", {"OFF", "ON", "SYNC"}, "OFF")});
  rows.push_back({"root\\usb\\_volume", line(Float{"Volume", -50, 0, -50, "dB", 0.5f, false, kAuto})});

  const std::string gate = app + "\\gate";
  rows.push_back({gate + "\\on_off", onOff()});
  rows.push_back({gate + "\\threshold", line(Float{"Threshold", -100, -20, -60, "dB", 0.5f, false, kAuto, true})});
  rows.push_back({gate + "\\attack", line(Float{"Attack", 1, 200, 10, "ms", 0.1f, false, kAuto})});
  rows.push_back({gate + "\\release", line(Float{"Release", 20, 500, 50, "ms", 0.1f, false, kAuto})});
  rows.push_back({gate + "\\hysteresis", line(Float{"Hysteresis", 0, 20, 12, "dB", 0.5f, false, kAuto})});

  const std::string exp = app + "\\exp";
  rows.push_back({exp + "\\on_off", onOff()});
  rows.push_back({exp + "\\vfold", folder("Volume", "vfolder")});
  rows.push_back({exp + "\\wfolder", folder("Wah", "vfolder")});
  rows.push_back({exp + "\\vfold\\on_off", onOff()});
  rows.push_back({exp + "\\vfold\\vol", line(Float{"Volume", 0, 100, 50, "%", 0.5f, false, 0, true})});
  rows.push_back({exp + "\\vfold\\boost", line(Float{"Boost", 0, 12, 0, "dB", 0.5f, false, 1, true})});
  rows.push_back({exp + "\\wfolder\\on_off", onOff()});
  rows.push_back({exp + "\\wfolder\\mode", enumLine("Mode", {"Cry", "Vintage"}, "Cry")});
  rows.push_back({exp + "\\wfolder\\pos", line(Float{"Position", 0, 100, 50, "%", 0.5f, false, 0, true})});
  rows.push_back({exp + "\\wfolder\\int", line(Float{"Emphasis", 0, 100, 50, "%", 0.5f, false, 0})});
  rows.push_back({exp + "\\wfolder\\lo_sw", line(Float{"Lo-Sweep", 200, 800, 450, "Hz", 0.2f, false, 0})});
  rows.push_back({exp + "\\wfolder\\hi_sw", line(Float{"Hi-Sweep", 1000, 4000, 2200, "Hz", 0.2f, false, 0})});
  rows.push_back({exp + "\\wfolder\\off_val", enumLine("Off Value", {"Disabled", "95%", "90%"}, "Disabled")});

  // The "Dyn" mode shows its own nodes; the "Studio" ones start hidden.
  const std::string comp = app + "\\comp";
  const std::string hidden = "visible:false;";
  rows.push_back({comp + "\\on_off", onOff()});
  rows.push_back({comp + "\\sensitivity", line(Float{"Sensitivity", 0, 1, 0.5f, "", 0.5f, false, kAuto, true})});
  rows.push_back({comp + "\\threshold", line(Float{"Threshold", -60, -10, -40, "dB", 0.5f, false, 1, true, hidden})});
  rows.push_back({comp + "\\ratio", line(Float{"Ratio", 1, 12, 2, "", 0.5f, false, 2, false, hidden})});
  rows.push_back({comp + "\\makeup", line(Float{"Makeup", 0, 20, 9, "dB", 0.5f, false, 1, true})});
  rows.push_back({comp + "\\attack", line(Float{"Attack", 5, 100, 10, "ms", 0.2f, false, kAuto})});
  rows.push_back({comp + "\\release", line(Float{"Release", 100, 2000, 400, "ms", 0.2f, false, kAuto})});
  rows.push_back({comp + "\\tn", line(Float{"Tone", 0, 100, 50, "%", 0.5f, false, 0, true})});
  rows.push_back({comp + "\\knee", line(Float{"Knee", 1, 20, 1, "dB", 0.5f, false, 1, false, hidden})});
  rows.push_back({comp + "\\md", enumLine("Mode", {"Dyn", "Studio"}, "Dyn")});
  rows.push_back({comp + "\\_stat", line(Float{"Status", 0, 1, 1, "", 0.5f, false, kAuto})});

  modulation(rows, app + "\\mod_pre", false);
  namPlayer(rows, app + "\\drive", "root\\\\nam_drive");
  namPlayer(rows, app + "\\amp", "root\\\\nam_amp");

  const std::string ir = app + "\\ir";
  rows.push_back({ir + "\\on_off", onOff()});
  rows.push_back({ir + "\\ir", selector("IR (Mono - 1)", "root\\\\ir_list")});
  rows.push_back({ir + "\\lo_cut", line(Float{"Lo Cut", 20, 1000, 20, "Hz", 0.2f, false, 0})});
  rows.push_back({ir + "\\hi_cut", line(Float{"Hi Cut", 2000, 20000, 20000, "Hz", 0.5f, true, 0})});
  rows.push_back({ir + "\\ir2", folder("Stereo IR", "vfolder")});
  rows.push_back({ir + "\\ir2\\on_off", onOff()});
  rows.push_back({ir + "\\ir2\\ir", selector("IR (Stereo - 2)", "root\\\\ir_list")});
  rows.push_back({ir + "\\ir2\\lo_cut", line(Float{"Lo Cut", 20, 1000, 20, "Hz", 0.2f, false, 0})});
  rows.push_back({ir + "\\ir2\\hi_cut", line(Float{"Hi Cut", 2000, 20000, 20000, "Hz", 0.5f, true, 0})});
  rows.push_back({ir + "\\ir2\\balance1", line(Float{"Level IR 1", -20, 20, 0, "dB", 0.5f, false, 1})});
  rows.push_back({ir + "\\ir2\\balance2", line(Float{"Level IR 2", -20, 20, 0, "dB", 0.5f, false, 1})});
  rows.push_back({ir + "\\ir2\\pan1", line(Float{"Pan IR 1", -100, 100, -100, "%", 0.5f, false, 0})});
  rows.push_back({ir + "\\ir2\\pan2", line(Float{"Pan IR 2", -100, 100, 100, "%", 0.5f, false, 0})});

  const std::string eq = app + "\\eq";
  const std::vector<std::string> slopes = {"OFF", "6dB/oct", "12dB/oct", "24dB/oct"};
  rows.push_back({eq + "\\on_off", onOff()});
  rows.push_back({eq + "\\lo_cut", line(Float{"Lo Cut", 20, 1000, 20, "Hz", 0.2f, false, 0, true})});
  rows.push_back({eq + "\\lo_slope", enumLine("Lo Slope", slopes, "OFF")});
  rows.push_back({eq + "\\hi_cut", line(Float{"Hi Cut", 2000, 20000, 20000, "Hz", 0.5f, true, 0, true})});
  rows.push_back({eq + "\\hi_slope", enumLine("Hi Slope", slopes, "OFF")});
  rows.push_back({eq + "\\eq_nbands", item("Equalizer", "eq_nbands", "module")});
  const char* bands[] = {"100", "200", "400", "800", "1.60k", "3.20k", "6.40k", "12.80k"};
  for (int i = 0; i < 8; ++i)
    rows.push_back({eq + "\\eq_nbands\\band_" + std::to_string(i), line(Float{bands[i], -12, 12, 0, "dB", 0.5f, false, kAuto})});
  rows.push_back({eq + "\\eq_nbands\\level", line(Float{"Level", -12, 12, 0, "dB", 0.5f, false, kAuto})});

  modulation(rows, app + "\\mod", true);

  const std::string delay = app + "\\delay";
  rows.push_back({delay + "\\on_off", onOff()});
  rows.push_back({delay + "\\dlytime", item("Time", "partempo", "module")});
  rows.push_back({delay + "\\fdbk", line(Float{"Feedback", 0, 100, 30, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\mix", line(Float{"Dry-Wet", 0, 100, 20, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\tcfolder", folder("Tone and Character", "vfolder")});
  rows.push_back({delay + "\\modfolder", folder("Modulation", "vfolder_tc", "color:#00FFFF;")});
  rows.push_back({delay + "\\ddfolder", folder("Dual Delay", "vfolder_tc", "color:#00FFFF;")});
  rows.push_back({delay + "\\dlytime\\rawdata", line(Float{"Time", 1, 2000, 300, "ms", 0.2f, false, 0})});
  rows.push_back({delay + "\\dlytime\\sbdv", enumLine("Time Subdivision", kDelaySubdivisions, "1/4")});
  rows.push_back({delay + "\\dlytime\\lock", enumLine("Lock Options", kLocks, "Unlocked")});
  rows.push_back({delay + "\\tcfolder\\analog", line(Float{"Analog BBD", 0, 100, 0, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\tcfolder\\tape", line(Float{"Tape", 0, 100, 0, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\tcfolder\\hi_damp", line(Float{"Hi-Cut", 900, 20000, 18000, "Hz", 0.2f, true, 0, true})});
  rows.push_back({delay + "\\tcfolder\\lo_damp", line(Float{"Lo-Cut", 20, 1200, 20, "Hz", 0.2f, false, 0, true})});
  rows.push_back({delay + "\\tcfolder\\spread", line(Float{"Stereo Spread", 0, 100, 0, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\tcfolder\\bounce", line(Float{"Stereo Bouncing", -100, 100, 0, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\modfolder\\on_off", onOff()});
  rows.push_back({delay + "\\modfolder\\rate", item("Rate", "partempo", "module")});
  rows.push_back({delay + "\\modfolder\\dpth", line(Float{"Depth", 0, 100, 50, "%", 0.5f, false, 0})});
  rows.push_back({delay + "\\modfolder\\shape", enumLine("Shape", {"Triang", "Sin", "Square"}, "Triang")});
  rows.push_back({delay + "\\modfolder\\sphase", line(Float{"Stereo Phase", 0, 180, 0, "deg", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\modfolder\\rate\\rawdata", line(Float{"Rate", 0.05f, 8, 1, "Hz", 0.15f, false, kAuto})});
  rows.push_back({delay + "\\modfolder\\rate\\sbdv", enumLine("Time Subdivision", kSubdivisions, "1/4")});
  rows.push_back({delay + "\\modfolder\\rate\\lock", enumLine("Lock Options", kLocks, "Unlocked")});
  rows.push_back({delay + "\\ddfolder\\on_off", onOff()});
  rows.push_back({delay + "\\ddfolder\\rtime", item("Time R", "partempo", "module")});
  rows.push_back({delay + "\\ddfolder\\fbpol", enumLine("Feedback", {"Independent", "Locked"}, "Independent")});
  rows.push_back({delay + "\\ddfolder\\fdbkr", line(Float{"Feedback R", 0, 100, 30, "%", 0.5f, false, 0})});
  rows.push_back({delay + "\\ddfolder\\mixb", line(Float{"Mix Balance", -100, 100, 0, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\ddfolder\\panl", line(Float{"Left Line Pan", -100, 100, -100, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\ddfolder\\panr", line(Float{"Right Line Pan", -100, 100, 100, "%", 0.5f, false, 0, true})});
  rows.push_back({delay + "\\ddfolder\\rtime\\rawdata", line(Float{"Time R", 1, 2000, 300, "ms", 0.2f, false, 0})});
  rows.push_back({delay + "\\ddfolder\\rtime\\sbdv", enumLine("Time Subdivision R", kDelaySubdivisions, "1/4")});
  rows.push_back({delay + "\\ddfolder\\rtime\\lock", enumLine("Lock Options", kLocks, "Unlocked")});

  const std::string reverb = app + "\\reverb";
  rows.push_back({reverb + "\\on_off", onOff()});
  rows.push_back({reverb + "\\mode", enumLine("Mode", {"ROOM", "HALL", "GALAXY"}, "ROOM")});
  rows.push_back({reverb + "\\decay", line(Float{"Decay", 0, 1, 0.2f, "", 0.2f, false, kAuto, true})});
  rows.push_back({reverb + "\\mix", line(Float{"Dry-Wet", 0, 1, 0.5f, "", 0.5f, false, kAuto, true})});
  rows.push_back({reverb + "\\mod", line(Float{"Modulation", 0, 100, 25, "%", 0.5f, false, 0})});
  rows.push_back({reverb + "\\hi_damp", line(Float{"Hi Damp", 900, 18000, 10000, "Hz", 0.2f, true, 0, true})});
  rows.push_back({reverb + "\\lo_damp", line(Float{"Lo Damp", 20, 1200, 20, "Hz", 0.2f, false, 0, true})});

  const std::string output = app + "\\output";
  rows.push_back({output + "\\tempo_bpm", line(Float{"Global TEMPO", 30, 240, 120, "BPM", 0.5f, false, 1})});
  rows.push_back({output + "\\vol", line(Float{"Volume", 0, 100, 50, "%", 0.5f, false, 0})});
  rows.push_back({output + "\\aux", line(Float{"IN 2 Volume", 0, 100, 50, "%", 0.5f, false, 0})});
  rows.push_back({output + "\\pst", folder("Preset Specific", "vfolder")});
  rows.push_back({output + "\\pst\\level", line(Float{"Level", -20, 20, 0, "dB", 0.5f, false, 1})});
  rows.push_back({output + "\\pst\\tmp", line(Float{"Preset TEMPO", 30, 240, 120, "BPM", 0.5f, false, 1})});
  rows.push_back({output + "\\pst\\color", item("Preset Color", "00AA00", "color")});
  rows.push_back({output + "\\pst\\ctl1", item("Controller 1", "mctrl", "module")});
  rows.push_back({output + "\\pst\\ctl2", item("Controller 2", "mctrl", "module")});
  // Each controller's choices, over the board's two sources ("ctrl" and "midi", in name order).
  for (const std::string& ctl : {output + "\\pst\\ctl1", output + "\\pst\\ctl2"}) {
    rows.push_back({ctl + "\\src", enumLine("Source", {"Ctrl", "MIDI CC"}, "MIDI CC")});
    rows.push_back({ctl + "\\lrn", onOff("Learn")});
    rows.push_back({ctl + "\\opt1_address", line(Float{"Address", 32, 127, 32, "", 0.5f, false, 0})});
    rows.push_back({ctl + "\\_st", line(Float{"Status", 0, 100, 0, "%", 0.5f, false, 1})});
    for (int k = 1; k <= 3; ++k) {
      const std::string link = ctl + "\\lnk" + std::to_string(k);
      rows.push_back({link, folder("Link " + std::to_string(k), "vfolder_tc")});
      rows.push_back({link + "\\min", line(Float{"Min Value", 0, 100, 0, "%", 0.5f, false, 1})});
      rows.push_back({link + "\\max", line(Float{"Max Value", 0, 100, 100, "%", 0.5f, false, 1})});
      rows.push_back({link + "\\lnk", item("Param", "", "link")});
    }
  }

  const std::string tuner = "root\\settings\\tuner";
  rows.push_back({tuner + "\\on_off", onOff()});
  rows.push_back({tuner + "\\tuner", item("Tuner", "tuner", "module")});
  rows.push_back({tuner + "\\tuner\\_freq", line(Float{"Freq", 0, 2000, 0, "", 0.5f, false, kAuto})});
  rows.push_back({tuner + "\\tuner\\lvl", line(Float{"Level", -60, 0, 0, "dB", 0.5f, false, kAuto})});
  rows.push_back({tuner + "\\tuner\\ref",
                  enumLine("Ref", {"432", "434", "436", "438", "440", "442", "444", "446", "448"}, "440")});

  const std::string input = "root\\settings\\input";
  rows.push_back({input + "\\gain1", line(Float{"In 1 digital gain", -15, 15, 6, "dB", 0.5f, false, 1})});
  rows.push_back({input + "\\gain2", line(Float{"In 2 digital gain", -15, 15, 6, "dB", 0.5f, false, 1})});
  rows.push_back({input + "\\pickup", folder("Pickup Simulator", "vfolder")});
  rows.push_back({input + "\\pickup\\on_off", onOff()});
  rows.push_back({input + "\\pickup\\in_pick",
                  enumLine("Input", {"Single Coil", "Single Coil Bright", "Humbucker"}, "Single Coil")});
  rows.push_back({input + "\\pickup\\out_pick",
                  enumLine("Output",
                           {"Humbucker Bright", "Humbucker Classic", "Humbucker Modern", "Humbucker Rails",
                            "Humbucker Ricky", "Humbucker Vintage", "Humbucker Wide", "Humbucker Wide Jazz",
                            "Humbucker Jazz Box", "Single Coil Active", "Single Coil Bridge+Mid", "Single Coil Hot",
                            "Single Coil Modern", "Single Coil Neck+Mid", "Single Coil P90", "Single Coil P90J",
                            "Single Coil Tele", "Single Coil Vintage"},
                           "Humbucker Bright")});

  const std::string misc = "root\\settings\\misc";
  std::vector<std::string> channels;
  for (int i = 0; i < 16; ++i) channels.push_back(std::to_string(i));
  rows.push_back({misc + "\\midi_a", enumLine("MIDI Address", channels, "0")});
  rows.push_back({misc + "\\lift", onOff("Ground Lift")});
  rows.push_back({misc + "\\headp", enumLine("Headphones", {"STEREO", "MONO/L"}, "STEREO")});
  rows.push_back({misc + "\\encoder", enumLine("Encoder mode", {"CW", "CCW"}, "CW")});
  return rows;
}

std::string parentOf(const std::string& path) { return path.substr(0, path.rfind('\\')); }

using UnitTree = RunningApp;
}  // namespace

TEST_F(UnitTree, BrowseListsEveryNodeAsDefined) {
  std::map<std::string, std::string> browsed;  // path -> body
  std::vector<std::string> order;
  for (const std::string& l : splitLines(request("browse root"))) {
    const size_t colon = l.find(":{");
    ASSERT_NE(colon, std::string::npos) << l;
    const std::string path = l.substr(0, colon);
    EXPECT_TRUE(browsed.emplace(path, l.substr(colon + 1)).second) << "twice: " << path;
    order.push_back(path);
  }

  const std::vector<Row> rows = expectedTree();
  std::map<std::string, std::vector<std::string>> expectedChildren;
  std::set<std::string> known;
  for (const Row& row : rows) {
    known.insert(row.path);
    auto found = browsed.find(row.path);
    if (found == browsed.end()) {
      ADD_FAILURE() << "missing: " << row.path;
      continue;
    }
    EXPECT_EQ(found->second, row.body) << row.path;
    expectedChildren[parentOf(row.path)].push_back(row.path);
  }

  // Nothing beyond the table outside "sys", and every parent's children in the order they are made.
  std::map<std::string, std::vector<std::string>> children;
  for (const std::string& path : order) {
    if (path == "root" || path.rfind("root\\sys", 0) == 0 || path == "root\\app") continue;
    EXPECT_EQ(known.count(path), 1u) << "unexpected: " << path;
    children[parentOf(path)].push_back(path);
  }
  for (const auto& [parent, expected] : expectedChildren) {
    std::vector<std::string> got = children[parent];
    EXPECT_EQ(got, expected) << "children of " << parent;
  }
  EXPECT_EQ(order[1], "root\\app");
  EXPECT_EQ(order[2], "root\\sys");

  // The identity texts.
  EXPECT_EQ(value("root\\sys\\_name"), "\"Pedalyard PRO\"");
  EXPECT_EQ(value("root\\sys\\_author"), "\"MERIDAX Audio Systems\"");
  EXPECT_EQ(value("root\\sys\\_ver"), "\"1.2.0\"");
}

TEST_F(UnitTree, StartUpListsTheSixteenBlocksInChainOrder) {
  const std::string out = process->output();
  const char* chain[] = {"Pickup",    "Tuner",    "NoiseGate", "Expr",     "DynaComp",          "ModulationsEngine",
                         "Nam Drive", "Nam Amp",  "Tempo",     "Varnock",  "IrLoader",          "Equalizer",
                         "ModulationsEngine",     "DelayEngine",           "ReverbFDN",         "Mixer"};
  const std::string marker = "I (AudioProcessor): Chain item ";
  std::vector<std::string> names;
  int number = 0;
  for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
    // "<n>: <name> (0x<address>)"
    const std::string rest = out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
    const size_t colon = rest.find(": "), open = rest.rfind(" (0x");
    ASSERT_TRUE(colon != std::string::npos && open != std::string::npos && rest.back() == ')') << rest;
    EXPECT_EQ(rest.substr(0, colon), std::to_string(++number));
    names.push_back(rest.substr(colon + 2, open - colon - 2));
  }
  EXPECT_EQ(names, std::vector<std::string>(std::begin(chain), std::end(chain))) << out;
}
