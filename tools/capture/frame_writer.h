// The frame files, written on every core. The main thread steps the show in
// order and hands each frame wanted as a file, copied, to a bounded queue;
// worker threads take frames from it, compress each once and write it. A
// file depends on its own frame alone, so the files are the same bytes
// whatever the number of workers or the order in which they finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/capture/picture.h"

// One file to write: its name in the folder `folder_fd`, and the user's name
// for it in messages.
struct FileDestination {
  int folder_fd = -1;
  std::string name, shown;
};

struct FrameJob {
  FrameCopy frame;
  std::vector<FileDestination> files;  // the same PNG into each
};

struct FrameWriter {
  int scale = 1;
  std::size_t capacity = 0;  // jobs queued at most: the frames held in memory
  std::mutex lock;
  std::condition_variable changed;  // a job queued or taken, a failure, the end
  std::deque<FrameJob> queue;
  bool closing = false;   // no more jobs come: finish the queue and stop
  bool stopping = false;  // drop the queue and stop
  bool failed = false;
  std::string failure;       // the message of the earliest frame that failed
  int64_t failed_frame = 0;
  std::vector<std::thread> workers;
};

// The number of processors this process may run on.
int available_processors();
// Starts `workers` threads writing PNGs enlarged `scale` times. The
// capture's signals stay with the calling thread.
void start_frame_writer(FrameWriter& writer, int workers, int scale);
// Queues a job, waiting while the queue is full; false (the job dropped) once
// a write has failed or the run is interrupted.
bool queue_frame_job(FrameWriter& writer, FrameJob&& job);
// Lets the workers finish the queue and ends them; false if any write
// failed (the message is in `failure`).
bool finish_frame_writer(FrameWriter& writer);
// Ends the workers as soon as they finish the frame in hand.
void stop_frame_writer(FrameWriter& writer);
