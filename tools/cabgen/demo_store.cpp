#include "demo_store.h"

#include <filesystem>

#include "jet/wine_prefix_writer.h"

namespace cabgen {

void writeDemo(const std::string& dir, jet::Format format) {
  jet::writeWinePrefix(dir, {"C:\\ORVANE\\Data"});
  std::filesystem::create_directories(dir + "/drive_c/ORVANE/Data");
  jet::Database db;
  db.format = format;
  jet::writeDatabase(db, dir + "/drive_c/ORVANE/Data/CABDATA.MDB");
}

}  // namespace cabgen
