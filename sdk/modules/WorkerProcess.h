#pragma once
// Helper processes of the service: programs installed beside it (the SANE
// worker, the decoding worker) that do what could crash, hang or run away
// in a process of their own, talking to the service over a socket.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tescaro::modules {

// The program `name` beside the binary that holds this code (the service
// library, or a program linked with it), else beside the running program.
// Empty, with a Russian reason in `error`, when there is none.
std::string FindHelperProgram(const std::string& name, std::string& error);

struct HelperProcess {
    pid_t pid = -1;
    int fd = -1;  // our end of the socket: non-blocking, close-on-exec
};

// Starts `program` with the other end of a new stream socket at descriptor
// `socketFd` (3 or more), stdin and stdout on /dev/null (stderr kept), every
// other descriptor closed, no signal blocked or ignored, and as arguments
// this process's id followed by `arguments`. False, with a Russian reason,
// when it cannot.
bool StartHelper(const std::string& program, int socketFd, const std::vector<std::string>& arguments,
                 HelperProcess& started, std::string& error);

// Waits up to `limit` for the child `pid` to end and reaps it. True once it
// is reaped (or is no child of ours any more); `status`, when given, gets
// waitpid's status (0 when it was no child of ours).
bool ReapWithin(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr);

// A helper's own end of its socket, which blocks there: all `size` bytes
// read or sent, again after a signal. False once the other end has gone (or
// the socket failed) first.
bool ReadFully(int fd, void* data, std::size_t size);
bool SendFully(int fd, const void* data, std::size_t size);

}  // namespace tescaro::modules
