#pragma once
// The process's one connection to SANE: finding devices and scanning pages.

#include "sdk/scan/ScanTypes.h"

#include <functional>
#include <mutex>
#include <vector>

namespace tescaro::scan {

// SANE is initialised on first use and shut down when the process ends. SANE
// is not thread-safe: calls from several threads are serialised here, and a
// call made from inside a progress callback of the same thread (a nested
// event loop) is refused rather than re-entering SANE.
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
    // mode and any extra options, reads every frame, and always cancels and
    // closes the device before returning. Every failure is an outcome with its
    // code and a Russian message; this never throws for a device's failure.
    // `progress` runs on this thread between reads.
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

    bool EnsureInitialised();
    BatchOutcome ScanLocked(const ScanRequest& request, int maxPages, const PageSink& onPage,
                            const ProgressCallback& progress);

    std::mutex mutex_;                 // held for the whole of every SANE call sequence
    bool initialised_ = false;         // guarded by mutex_
    std::vector<DeviceInfo> lastFound_;  // guarded by mutex_
};

}  // namespace tescaro::scan
