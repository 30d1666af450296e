#pragma once
// The process's one connection to SANE: finding devices and scanning pages.

#include "sdk/scan/ScanTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tescaro::scan {

class SaneWorkerClient;

// SANE runs in a worker process (tescaro-sane-worker, installed beside the
// service library), started on first use and ended with this object; this
// process never calls SANE itself, so a backend that crashes or wedges costs
// one failed call, never the caller. Calls from several threads are
// serialised here, and a call made from inside a progress callback of the
// same thread (a nested event loop) is refused.
class ScannerSession {
public:
    static ScannerSession& Instance();

    ScannerSession(const ScannerSession&) = delete;
    ScannerSession& operator=(const ScannerSession&) = delete;

    // The devices whose kind (see DeviceKindBit) is in `kindMask`; ~0u gives
    // every kind. SANE's image-serving pnm devices are listed, first, only
    // when TESCARO_SCANNER_IMAGE is set. No device, or SANE unusable: empty.
    // Called during a scan of the same thread: the list found last time.
    std::vector<DeviceInfo> FindDevices(unsigned kindMask);

    // Scans one page: opens the device, sets resolution (nearest supported),
    // mode and any extra options, reads every frame, and always has the device
    // cancelled and closed (the worker does so as this returns; the next call
    // waits for it). Every failure is an outcome with its code and a Russian
    // message; this never throws for a device's failure. A device that sends
    // nothing for request.stallTimeout gives IoError, a driver that crashes
    // DeviceNotFound. `progress` runs on this thread between reads, and every
    // few milliseconds while the device is awaited.
    ScanOutcome Scan(const ScanRequest& request, const ProgressCallback& progress = {});

    // Pages from a document feeder: like Scan, but reads up to `maxPages`
    // pages in one session of the device, handing each successful page to
    // `onPage` (returning false stops the batch). The result says how the
    // batch ended: Success when `maxPages` were read or `onPage` stopped it,
    // NoDocuments when the feeder ran empty, or the failure that ended it.
    // `progress` gets the share of the current page.
    using PageSink = std::function<bool(ScanOutcome&& page)>;
    BatchOutcome ScanPages(const ScanRequest& request, int maxPages, const PageSink& onPage,
                           const ProgressCallback& progress = {});

private:
    ScannerSession();
    ~ScannerSession();

    BatchOutcome ScanLocked(const ScanRequest& request, int maxPages, const PageSink& onPage,
                            const ProgressCallback& progress);

    std::mutex mutex_;  // held for the whole of every SANE call sequence
    std::unique_ptr<SaneWorkerClient> sane_;  // guarded by mutex_
    std::vector<DeviceInfo> lastFound_;  // guarded by mutex_
};

}  // namespace tescaro::scan
