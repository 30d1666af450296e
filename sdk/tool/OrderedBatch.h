#pragma once
// Recognising a list of files on several threads over one service session,
// handing the outcomes back in the order of the list.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace tescaro::tool {

class ServiceSession;

struct FileOutcome {
    bool failed = false;
    std::string text;  // the result's JSON, or the error's description when failed
};

// Recognises every file of `files` with `session` on `jobs` threads (at least
// one, at most one a file), each thread in its own apartment, and calls
// `deliver(index, outcome)` on the calling thread for index 0, 1, 2... in that
// order, each as soon as it and every one before it are done. The threads run
// at most 64 files a thread ahead of the delivery, so a slow file holds back
// only a bounded number of results in memory. An exception thrown by `deliver` stops
// the batch: the threads finish the file they are on, and it is rethrown.
void RecognizeInOrder(const ServiceSession& session, const std::vector<std::string>& files, int jobs,
                      const std::function<void(std::size_t, FileOutcome&&)>& deliver);

}  // namespace tescaro::tool
