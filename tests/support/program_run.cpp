/*
 * Runs a program as a child process with pipes on its three standard streams and gathers its
 * output and the way it ended. The constructor prepares the environment and arguments, forks, sets
 * the limits in the child and sends the whole input. pump then moves output into result_, driven
 * by waitForOutput and finish. A descriptor of -1 means that end is closed, and a pid_ of -1 means
 * the child has been reaped.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

ProgramRun::ProgramRun(const std::string& binary, std::string_view input,
                       const RunOptions& options)
    : deadline_(std::chrono::steady_clock::now() + options.timeout) {
  int in[2], out[2], err[2];
  // Close-on-exec drops the child's spare pipe ends at execve, while the copies dup2 makes stay
  // open. Otherwise the program would hold the write end of its own input and never see it end.
  check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0,
        "pipe");

  // Each run keeps its repair records in a state folder of its own, unless
  // the test names one: a record another test left must not show up here.
  std::vector<std::string> added = options.environment;
  auto names = [](const std::string& entry, const std::string& name) {
    // Comparing the "=" as well keeps HOME from matching HOMEPAGE=x.
    return entry.compare(0, name.size() + 1, name + "=") == 0;
  };
  bool stateNamed = false;
  for (const std::string& entry : added) stateNamed = stateNamed || names(entry, "XDG_STATE_HOME");
  if (!stateNamed) {
    // Held in a member, so it outlives this constructor.
    state_ = std::make_unique<TempDir>();
    added.push_back("XDG_STATE_HOME=" + state_->path());
  }
  // The first of two entries of a name is the one a program sees.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool overridden = false;
    for (const std::string& mine : added)
      overridden = overridden || names(entry, mine.substr(0, mine.find('=')));
    if (!overridden) env.push_back(entry);
  }
  env.insert(env.end(), added.begin(), added.end());
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must not change from here until execve.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = binary;
  std::vector<std::string> arguments = options.arguments;
  std::vector<char*> argv{program.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // All strings and arrays are built before the fork, because allocating in the child could
  // deadlock if another thread held the allocator's lock.
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child leaves through _exit, so the parent's exit handlers and buffered output do not run
    // a second time.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(127);
    // A program a test kills leaves no core file behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.fileSizeLimit > 0) {
      // A hard limit of 0 follows the soft one and a negative one means none: with a soft limit of
      // 1000, 0 gives 1000 and 1000, and -1 gives 1000 and unlimited.
      long long hard = options.fileSizeHardLimit != 0 ? options.fileSizeHardLimit
                                                      : options.fileSizeLimit;
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                   hard < 0 ? RLIM_INFINITY : static_cast<rlim_t>(hard)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressSpaceLimit > 0) {
      rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                   static_cast<rlim_t>(options.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (!options.joinGroup.empty()) {
      int group = open(options.joinGroup.c_str(), O_WRONLY | O_CLOEXEC);
      // Writing "0" moves the writing process itself. Done before execve, it puts the program in
      // the group from its first instruction.
      if (group < 0 || write(group, "0", 1) != 1) _exit(126);
      close(group);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held the write ends, its reads would never reach the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];

  // The answers are small; the pipe holds them all before the program reads.
  signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(in[1], input.data() + written, input.size() - written);
    // A program that ends without reading its input is no error here.
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // The program sees the end of its input only after this.
  close(in[1]);
}

ProgramRun::~ProgramRun() {
  // Still positive only if finish has not reaped the child; killing first keeps waitpid from
  // waiting on a program that runs on.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool ProgramRun::pump(std::chrono::milliseconds wait) {
  // poll skips negative descriptors and leaves their revents at 0, so a closed end needs no
  // special case.
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  if (outFd_ < 0 && errFd_ < 0) return false;
  poll(fds, 2, static_cast<int>(wait.count()));
  int* ends[2] = {&outFd_, &errFd_};
  std::string* sinks[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    // A hang-up sets revents too, and the read then returns 0, which closes the end below.
    if (*ends[i] < 0 || fds[i].revents == 0) continue;
    char buffer[65536];
    ssize_t n = read(*ends[i], buffer, sizeof buffer);
    if (n > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
    } else {
      close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return outFd_ >= 0 || errFd_ >= 0;
}

// Searches all standard output so far, so text that came earlier counts, and nothing is taken out
// of what finish returns.
bool ProgramRun::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (result_.out.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (!pump(std::chrono::milliseconds(20))) return result_.out.find(text) != std::string::npos;
  }
  return true;
}

void ProgramRun::sendSignal(int signal) { kill(pid_, signal); }

RunResult ProgramRun::finish() {
  // Reads until both pipes close before waiting, since a program blocked on a full pipe would
  // never exit.
  while (pump(std::chrono::milliseconds(50))) {
    if (std::chrono::steady_clock::now() >= deadline_) {
      result_.timedOut = true;
      // The loop goes on after the kill to collect output still in the pipes. Repeating the kill
      // is harmless, as the child is not reaped yet and its id cannot be reused.
      kill(pid_, SIGKILL);
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // Tells the destructor that no child is left to kill.
  pid_ = -1;
  if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  return result_;
}

RunResult runProgram(const std::string& binary, std::string_view input,
                     const RunOptions& options) {
  ProgramRun run(binary, input, options);
  return run.finish();
}
