// Processes of the machine: starting a program with its own working folder and, when asked,
// its standard output on a pipe; and asking whether a program of one image name runs.
//
//   auto& table = platform::system_process_table();
//   auto running = table.has_image("DayZ_x64.exe");   // Result<bool, std::string>
//
// Nothing here goes through a shell: arguments reach the program exactly as given.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dayz-core/support/result.hpp"

namespace corvale::platform {

// The read end of a started program's standard output. Closed when destroyed.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Reads what is there, waiting for at least one byte; 0 at end of stream. Fails with the
  // system's error text.
  virtual zora_veve::Result<std::size_t, std::string> read(std::span<char> buffer) = 0;
};

struct StartRequest {
  std::filesystem::path program;
  std::vector<std::string> args;  // each reaches the program as one argument, unchanged
  std::filesystem::path working_dir;
  bool pipe_stdout = false;  // otherwise standard output is inherited
};

struct StartedProcess {
  std::unique_ptr<OutputPipe> stdout_pipe;  // set exactly when asked for
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts the program and does not wait for it; the process is neither tracked nor killed
  // later, and leaves no trace once it ends. Fails with the system's error text. Safe on
  // any thread.
  virtual zora_veve::Result<StartedProcess, std::string> start(const StartRequest& request) = 0;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Whether a live process of this image name runs (names compared ignoring ASCII case,
  // whole names only). Fails with the system's error text when the processes cannot be
  // listed. Blocks while it lists them; safe on any thread.
  virtual zora_veve::Result<bool, std::string> has_image(std::string_view image_name) = 0;
};

// The image name of the Steam client's own process on this platform.
std::string_view steam_client_image();

// This machine's processes. Never destroyed.
ProcessStarter& system_process_starter();
ProcessTable& system_process_table();

}  // namespace corvale::platform
