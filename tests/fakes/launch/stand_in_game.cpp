// A stand-in for the game's and the anti-cheat launcher's programs. Installed under their
// names in a temporary game folder, it records how it was started and behaves as told by
// its environment:
//   CORVALE_STAND_IN_DIR     folder for the record "<program name>.record": the process id,
//                            the working folder and every argument, each ended by a NUL byte
//   CORVALE_STAND_IN_OUTPUT  a file whose bytes it copies to standard output first
//   CORVALE_STAND_IN_FLOOD   then this many bytes of further output lines
//   CORVALE_STAND_IN_STAY    "1": after recording, wait until killed; otherwise exit at once
// The record is written last and renamed into place, so its presence means the output is
// all written.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool write_all(const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto path = env("CORVALE_STAND_IN_OUTPUT"); !path.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!write_all(data)) return 3;
  }
  if (auto flood = env("CORVALE_STAND_IN_FLOOD"); !flood.empty()) {
    size_t left = std::stoul(flood);
    const std::string line(63, 'x');
    while (left > 0) {
      if (!write_all(line + "\n")) return 3;
      left = left > 64 ? left - 64 : 0;
    }
  }
  std::string dir = env("CORVALE_STAND_IN_DIR");
  if (!dir.empty()) {
    std::string name = argv[0];
    name = name.substr(name.find_last_of('/') + 1);
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) return 4;
    std::string record = std::to_string(::getpid()) + '\0' + cwd + '\0';
    for (int i = 1; i < argc; ++i) record += std::string(argv[i]) + '\0';
    std::string final_path = dir + "/" + name + ".record";
    std::string temp = final_path + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary);
      out << record;
      if (!out) return 5;
    }
    if (std::rename(temp.c_str(), final_path.c_str()) != 0) return 5;
  }
  if (env("CORVALE_STAND_IN_STAY") == "1") {
    for (;;) ::pause();
  }
  return 0;
}
