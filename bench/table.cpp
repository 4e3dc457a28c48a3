// The closing table: medians collected from Google Benchmark's runs (or the
// single run, without repetitions), divided by the frames each iteration drew
// and compared with the memset of the same mode.
#include "bench/table.h"

#include <cstdio>
#include <map>
#include <vector>

#include "bench/stage.h"

namespace {

struct Label {
  std::string key, text;
};

std::vector<Label> frame_rows, startup_rows;
std::vector<int> audio_rates;
int repetitions_seen = 1;

// Seconds of CPU time per frame (per call for the audio rows), by benchmark name.
std::map<std::string, double> medians, single_runs;

double seconds_per_frame(const benchmark::BenchmarkReporter::Run& run) {
  const double per_iteration =
      run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  const auto frames = run.counters.find(FRAMES_COUNTER);
  return frames == run.counters.end() ? per_iteration : per_iteration / frames->second.value;
}

void keep(const benchmark::BenchmarkReporter::Run& run) {
  if (run.error_occurred) return;
  const std::string& name = run.run_name.function_name;
  if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Aggregate) {
    if (run.aggregate_name == "median") medians[name] = seconds_per_frame(run);
    if (run.repetitions > repetitions_seen) repetitions_seen = static_cast<int>(run.repetitions);
  } else {
    single_runs[name] = seconds_per_frame(run);
  }
}

// A console reporter that also keeps what the table needs.
struct TableReporter : benchmark::ConsoleReporter {
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) keep(run);
  }
};

// The median when repetitions gave one, else the single run; negative if absent.
double lookup(const std::string& name) {
  if (const auto m = medians.find(name); m != medians.end()) return m->second;
  if (const auto s = single_runs.find(name); s != single_runs.end()) return s->second;
  return -1;
}

// Three significant figures, without a run of zeros after the point.
std::string figure(double value) {
  char text[32];
  const char* format = value < 1 ? "%.3g" : value < 10 ? "%.2f" : value < 100 ? "%.1f" : "%.0f";
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void print_frame_table(std::ostream& out) {
  out << "| Per frame |";
  for (VideoMode mode : video_modes) out << ' ' << mode.w << "×" << mode.h << " µs | × memset |";
  out << "\n|---|";
  for (std::size_t i = 0; i < video_modes.size(); ++i) out << "---:|---:|";
  out << '\n';
  for (const Label& row : frame_rows) {
    out << "| " << row.text << " |";
    for (VideoMode mode : video_modes) {
      const double t = lookup(mode_name(mode) + "/" + row.key);
      const double floor = lookup(mode_name(mode) + "/" + MEMSET_KEY);
      if (t < 0) {
        out << " – | – |";
        continue;
      }
      out << ' ' << figure(t * 1e6) << " | " << (floor > 0 ? figure(t / floor) : "–") << " |";
    }
    out << '\n';
  }
}

void print_audio_table(std::ostream& out) {
  out << "\n| Audio callback (2756-sample requests) | µs per second of sound | share of real time |\n"
         "|---|---:|---:|\n";
  for (int rate : audio_rates) {
    const double per_call = lookup("audio/" + std::to_string(rate));
    if (per_call < 0) continue;
    const double per_second = per_call * rate / 2756.0;
    out << "| " << rate << " Hz | " << figure(per_second * 1e6) << " | "
        << figure(per_second * 100) << " % |\n";
  }
}

void print_startup_table(std::ostream& out) {
  out << "\n| Start-up precomputation | ms |\n|---|---:|\n";
  for (const Label& row : startup_rows) {
    const double t = lookup("startup/" + row.key);
    if (t >= 0) out << "| " << row.text << " | " << figure(t * 1e3) << " |\n";
  }
}

}  // namespace

void add_frame_row(const std::string& key, const std::string& label) {
  frame_rows.push_back({key, label});
}
void add_audio_row(int rate) { audio_rates.push_back(rate); }
void add_startup_row(const std::string& key, const std::string& label) {
  startup_rows.push_back({key, label});
}

std::unique_ptr<benchmark::BenchmarkReporter> make_table_reporter() {
  return std::make_unique<TableReporter>();
}

void print_tables(std::ostream& out) {
  out << "\nCPU time, median of " << repetitions_seen
      << (repetitions_seen == 1 ? " run" : " repetitions") << "; × memset is the ratio to a "
      << "memset of the whole screen in the same run.\n\n";
  print_frame_table(out);
  print_audio_table(out);
  print_startup_table(out);
}
