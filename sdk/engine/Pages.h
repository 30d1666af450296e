#pragma once
// Recognising a file of several pages (TIFF, PDF) the way the service does:
// the pages in order until one holds a zone.

#include "sdk/common/Pix.h"
#include "sdk/engine/Engine.h"

#include <cstddef>
#include <vector>

namespace tescaro::engine {

// The report of the first of `pages` (not empty, none null) that holds a
// zone, or of the first page when none does. When the file holds more than
// one page (pagesInFile, which may exceed pages.size()), the report gets a
// warning with code Page that names the page read, or says that none of the
// pages looked at held a zone; its time and memory are those of every page
// tried. A single page is the engine's report as it is. `readPage`, when not
// null, is set to the index of the page the report is of.
mrz::Report RecognizePages(const Engine& engine, const std::vector<PIX*>& pages, int pagesInFile,
                           const mrz::DecodeOptions& options, std::size_t* readPage = nullptr);

}  // namespace tescaro::engine
