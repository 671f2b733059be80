// plot.cpp - vqdata plot: the best distortion of each generation of one or
// more vqbreed runs, read from their logs, drawn as an SVG picture with
// axes, ticks and a legend that names each run by its log.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/interfc.h"
#include "vqdata/command.h"
#include "vqdata/progresslog.h"

namespace vqdata {

namespace {

// The most runs one picture holds: enough to compare settings or seeds,
// few enough that each keeps a colour and a line of the legend.
constexpr int MAX_RUNS = 100;

struct Series {
  std::string Name;
  ProgressRun Run;
};

// The picture: a plot area of fixed size, the legend below it growing
// with the number of runs.
constexpr double WIDTH = 760, PLOT_LEFT = 90, PLOT_TOP = 20, PLOT_WIDTH = 640, PLOT_HEIGHT = 380;
constexpr double LEGEND_TOP = PLOT_TOP + PLOT_HEIGHT + 62, LEGEND_LINE = 18;

// Ten colours that stay apart on screen and on paper; beyond ten runs the
// dashes of the line tell runs of one colour apart.
const char* const COLOURS[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
const char* const DASHES[] = {"", "6,3", "2,2", "8,3,2,3", "1,3"};

// Text for an SVG document: what a file name may hold shown as printable
// ASCII (other bytes as \xhh), then the characters XML reserves escaped.
std::string XmlText(const std::string& raw) {
  std::string out;
  for (char c : PrintableText(raw)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An axis from Low to High with ticks every Step, at round numbers (1, 2
// or 5 times a power of ten).
struct Axis {
  double Low = 0, High = 1, Step = 1;
  int Decimals = 0;  // of the tick labels

  // About six ticks: Step is at least a sixth of the range.
  std::vector<double> Ticks() const {
    std::vector<double> ticks;
    const int n = static_cast<int>(std::lround((High - Low) / Step));
    for (int i = 0; i <= n; i++) ticks.push_back(Low + i * Step);
    return ticks;
  }
};

// whole: an axis of whole numbers (generations), ends at the data; else
// the data keep a little room from the frame.
Axis MakeAxis(double low, double high, bool whole) {
  Axis a;
  if (!whole && high > low) {
    const double margin = (high - low) * 0.03;
    low = std::max(0.0, low - margin);
    high += margin;
  }
  if (!(high > low)) {
    // One value: a range around it.
    double half = std::max(whole ? 1.0 : std::fabs(low) * 0.05, 1e-4);
    low -= half;
    high += half;
  }
  double raw = (high - low) / 6;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * power;
  for (double m : {1.0, 2.0, 5.0})
    if (m * power >= raw) {
      step = m * power;
      break;
    }
  if (whole) step = std::max(1.0, std::round(step));
  a.Step = step;
  a.Low = std::floor(low / step) * step;
  a.High = std::ceil(high / step) * step;
  a.Decimals = step >= 1 ? 0 : std::min(8, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  return a;
}

std::string TickLabel(double value, const Axis& a) {
  char text[64];
  if (std::fabs(value) < 1e-12 * a.Step) value = 0;  // no "-0"
  if (std::max(std::fabs(a.Low), std::fabs(a.High)) >= 1e7)
    snprintf(text, sizeof text, "%.4g", value);
  else
    snprintf(text, sizeof text, "%.*f", a.Decimals, value);
  return text;
}

void WriteSvg(FILE* f, const std::vector<Series>& all) {
  int gLow = MAX_GENERATION, gHigh = 0;
  double dLow = HUGE_VAL, dHigh = -HUGE_VAL;
  for (const Series& s : all) {
    gLow = std::min(gLow, s.Run.Generation.front());
    gHigh = std::max(gHigh, s.Run.Generation.back());
    for (double d : s.Run.Best) dLow = std::min(dLow, d), dHigh = std::max(dHigh, d);
  }
  const Axis x = MakeAxis(gLow, gHigh, true);
  const Axis y = MakeAxis(dLow, dHigh, false);
  auto X = [&](double g) { return PLOT_LEFT + (g - x.Low) / (x.High - x.Low) * PLOT_WIDTH; };
  auto Y = [&](double d) { return PLOT_TOP + (y.High - d) / (y.High - y.Low) * PLOT_HEIGHT; };
  const double height = LEGEND_TOP + LEGEND_LINE * static_cast<double>(all.size()) + 10;

  fprintf(f,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
          "font-family=\"sans-serif\" font-size=\"12\">\n"
          "<rect width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n",
          WIDTH, height, WIDTH, height, WIDTH, height);
  // Grid and ticks.
  fprintf(f, "<g stroke=\"#e0e0e0\" stroke-width=\"1\">\n");
  for (double t : x.Ticks())
    fprintf(f, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", X(t), PLOT_TOP, X(t),
            PLOT_TOP + PLOT_HEIGHT);
  for (double t : y.Ticks())
    fprintf(f, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", PLOT_LEFT, Y(t),
            PLOT_LEFT + PLOT_WIDTH, Y(t));
  fprintf(f, "</g>\n");
  fprintf(f, "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"black\"/>\n",
          PLOT_LEFT, PLOT_TOP, PLOT_WIDTH, PLOT_HEIGHT);
  fprintf(f, "<g stroke=\"black\">\n");
  for (double t : x.Ticks())
    fprintf(f, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", X(t), PLOT_TOP + PLOT_HEIGHT, X(t),
            PLOT_TOP + PLOT_HEIGHT + 5);
  for (double t : y.Ticks())
    fprintf(f, "<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"/>\n", PLOT_LEFT - 5, Y(t), PLOT_LEFT, Y(t));
  fprintf(f, "</g>\n<g text-anchor=\"middle\">\n");
  for (double t : x.Ticks())
    fprintf(f, "<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", X(t), PLOT_TOP + PLOT_HEIGHT + 19,
            TickLabel(t, x).c_str());
  fprintf(f, "<text x=\"%.2f\" y=\"%.2f\">generation</text>\n", PLOT_LEFT + PLOT_WIDTH / 2,
          PLOT_TOP + PLOT_HEIGHT + 40);
  fprintf(f, "<text transform=\"translate(%.2f %.2f) rotate(-90)\">best distortion (MSE per element)</text>\n",
          18.0, PLOT_TOP + PLOT_HEIGHT / 2);
  fprintf(f, "</g>\n<g text-anchor=\"end\">\n");
  for (double t : y.Ticks())
    fprintf(f, "<text x=\"%.2f\" y=\"%.2f\">%s</text>\n", PLOT_LEFT - 8, Y(t) + 4, TickLabel(t, y).c_str());
  fprintf(f, "</g>\n");

  // The runs, then the legend.
  for (size_t i = 0; i < all.size(); i++) {
    const char* colour = COLOURS[i % 10];
    const char* dash = DASHES[(i / 10) % 5];
    const ProgressRun& r = all[i].Run;
    fprintf(f, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\"", colour);
    if (*dash != '\0') fprintf(f, " stroke-dasharray=\"%s\"", dash);
    fprintf(f, " points=\"");
    for (size_t k = 0; k < r.Best.size(); k++)
      fprintf(f, "%s%.2f,%.2f", k == 0 ? "" : " ", X(r.Generation[k]), Y(r.Best[k]));
    fprintf(f, "\"/>\n");
    // Few points are marked, so that a short run shows where it was measured.
    if (r.Best.size() <= 50) {
      fprintf(f, "<g fill=\"%s\">\n", colour);
      for (size_t k = 0; k < r.Best.size(); k++)
        fprintf(f, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"2.5\"/>\n", X(r.Generation[k]), Y(r.Best[k]));
      fprintf(f, "</g>\n");
    }
  }
  for (size_t i = 0; i < all.size(); i++) {
    const double top = LEGEND_TOP + LEGEND_LINE * static_cast<double>(i);
    const char* dash = DASHES[(i / 10) % 5];
    fprintf(f, "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"2\"", PLOT_LEFT,
            top - 4, PLOT_LEFT + 30, top - 4, COLOURS[i % 10]);
    if (*dash != '\0') fprintf(f, " stroke-dasharray=\"%s\"", dash);
    fprintf(f, "/>\n<text x=\"%.0f\" y=\"%.0f\">%s</text>\n", PLOT_LEFT + 38, top, XmlText(all[i].Name).c_str());
  }
  fprintf(f, "</svg>\n");
}

bool EndsWithSvg(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return tail == ".svg";
}

int Plot(const Arguments& args) {
  if (args.Positional.size() < 2) throw UsageFault{"give at least one log and the output OUT.svg"};
  const std::vector<std::string> logs(args.Positional.begin(), args.Positional.end() - 1);
  const std::string& outName = args.Positional.back();
  if (!EndsWithSvg(outName))
    throw UsageFault{"the plot is an SVG picture: name it OUT.svg, not '" + outName + "'"};
  if (std::count(logs.begin(), logs.end(), std::string("-")) > 1)
    throw UsageFault{"standard input (-) can be read once only"};
  std::vector<std::string> inputs;
  for (const std::string& log : logs)
    if (log != "-") inputs.push_back(log);
  RequireOutputAllowed(outName, args.Force, inputs);

  std::vector<Series> all;
  for (const std::string& log : logs) {
    const bool standardInput = log == "-";
    const std::string name = standardInput ? "standard input" : log;
    FileHandle file(standardInput ? nullptr : OpenFile(log.c_str(), 1, 0));
    std::vector<ProgressRun> runs =
        ReadProgressLog(standardInput ? stdin : file.get(), name, MAX_RUNS - static_cast<int>(all.size()));
    if (runs.empty()) {
      ErrorMessage(
          "ERROR: %s holds no progress lines of vqbreed (one per generation, printed at quiet level 2 and "
          "above).\n",
          PrintableText(name).c_str());
      ExitProcessing(-1);
    }
    for (size_t i = 0; i < runs.size(); i++) {
      std::string label = runs.size() == 1 ? name : name + ", run " + std::to_string(i + 1);
      all.push_back({label, std::move(runs[i])});
    }
  }

  OutputFile out;
  if (!out.Open(outName, args.Force ? 1 : 0)) ExitProcessing(-1);
  WriteSvg(out.Stream(), all);
  if (!out.Commit()) ExitProcessing(-1);
  for (const Series& s : all)
    printf("%s: generations %d to %d, best distortion %.4f\n", PrintableText(s.Name).c_str(),
           s.Run.Generation.front(), s.Run.Generation.back(),
           *std::min_element(s.Run.Best.begin(), s.Run.Best.end()));
  printf("Wrote %s\n", outName.c_str());
  return 0;
}

}  // namespace

const Command PlotCommand = {
    "plot",
    "usage: vqdata plot LOG... OUT.svg [-f]",
    "Draws the best distortion of every generation of vqbreed runs, read from\n"
    "what vqbreed printed (its progress lines at quiet level 2 and above; save\n"
    "them with 'vqbreed ... | tee LOG'), as an SVG picture: generations across,\n"
    "distortion up, one line per run, each named in the legend by its log. A\n"
    "LOG of - is standard input. A log holding several runs one after the other\n"
    "gives one line per run. Other lines of a log are passed over; a log without\n"
    "any progress line is an error.\n\n"
    "  -f, --force   replace an existing OUT.svg\n",
    {FORCE_OPTION, HELP_OPTION},
    Plot,
};

}  // namespace vqdata
