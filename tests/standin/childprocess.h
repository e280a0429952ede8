#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How long a test waits for the child to say what it must (its banner, a request line, why it
// refuses) or to end once told to: a wait that ends as soon as the child does, with room for a
// busy machine.
constexpr int kChildAnswersWithinMs = 30000;

// A child program with its stdout and stderr on pipes, for testing the quorvel-standin binary.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess(); // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of stdout without its newline; nullopt on timeout or end of output.
    std::optional<std::string> readLine(int timeoutMs);
    // Everything the child writes to stderr until it closes it.
    std::string readStderr(int timeoutMs);
    void sendSignal(int signal);
    // The exit code; -N if signal N ended it; nullopt if it is still running after timeoutMs.
    std::optional<int> wait(int timeoutMs);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_;
};
