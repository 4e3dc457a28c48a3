// A plain worker pool on one mutex and one condition variable. The main
// thread's waits are short and bounded, so an interrupt is noticed at once
// even though the signal can only wake the main thread.
#include "tools/capture/frame_writer.h"

#include <sched.h>

#include <chrono>
#include <cstdint>

#include "tools/capture/output_files.h"
#include "tools/capture/png_image.h"
#include "tools/capture/signals.h"

namespace {

constexpr auto INTERRUPT_CHECK = std::chrono::milliseconds(50);
constexpr std::size_t JOBS_PER_WORKER = 2;

bool write_job(const FrameJob& job, int scale, std::vector<uint8_t>& png, std::string& error) {
  if (!encode_png(frame_view(job.frame), scale, png, error)) return false;
  for (const FileDestination& file : job.files)
    if (!write_new_file(file.folder_fd, file.name, file.shown, png.data(), png.size(), error))
      return false;
  return true;
}

void work(FrameWriter& writer) {
  std::vector<uint8_t> png;
  std::string error;
  for (;;) {
    FrameJob job;
    {
      std::unique_lock<std::mutex> held(writer.lock);
      writer.changed.wait(held, [&] {
        return writer.stopping || writer.failed || writer.closing || !writer.queue.empty();
      });
      if (writer.stopping || writer.failed || writer.queue.empty()) return;
      job = std::move(writer.queue.front());
      writer.queue.pop_front();
    }
    writer.changed.notify_all();
    if (write_job(job, writer.scale, png, error)) continue;
    {
      // Every job taken is finished, and the queue hands them out in order:
      // keeping the earliest frame's failure makes the message the same
      // whatever the number of workers.
      std::lock_guard<std::mutex> held(writer.lock);
      if (!writer.failed || job.frame.index < writer.failed_frame) {
        writer.failure = error;
        writer.failed_frame = job.frame.index;
      }
      writer.failed = true;
    }
    writer.changed.notify_all();
  }
}

void join_workers(FrameWriter& writer) {
  writer.changed.notify_all();
  for (std::thread& worker : writer.workers) worker.join();
  writer.workers.clear();
}

}  // namespace

int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void start_frame_writer(FrameWriter& writer, int workers, int scale) {
  writer.scale = scale;
  writer.capacity = JOBS_PER_WORKER * static_cast<std::size_t>(workers);
  const sigset_t mask = block_capture_signals();
  for (int i = 0; i < workers; ++i) writer.workers.emplace_back(work, std::ref(writer));
  restore_signal_mask(mask);
}

bool queue_frame_job(FrameWriter& writer, FrameJob&& job) {
  std::unique_lock<std::mutex> held(writer.lock);
  while (!writer.failed && writer.queue.size() >= writer.capacity) {
    if (capture_interrupted) return false;
    writer.changed.wait_for(held, INTERRUPT_CHECK);
  }
  if (writer.failed || capture_interrupted) return false;
  writer.queue.push_back(std::move(job));
  held.unlock();
  writer.changed.notify_one();
  return true;
}

bool finish_frame_writer(FrameWriter& writer) {
  {
    std::lock_guard<std::mutex> held(writer.lock);
    writer.closing = true;
  }
  join_workers(writer);
  return !writer.failed;
}

void stop_frame_writer(FrameWriter& writer) {
  {
    std::lock_guard<std::mutex> held(writer.lock);
    writer.stopping = true;
    writer.queue.clear();
  }
  join_workers(writer);
}
