#pragma once

// The demo mail store: a realistic cabinet with folders and a few hundred Japanese mails of every
// kind, generated from a fixed seed so every run writes the same file.
#include <string>

#include "jet/jet_writer.h"

namespace cabgen {

// Writes the demo prefix into dir: the registry (DatabaseDir = C:\ORVANE\Data) and
// dir/drive_c/ORVANE/Data/CABDATA.MDB.
void writeDemo(const std::string& dir, jet::Format format);

}  // namespace cabgen
