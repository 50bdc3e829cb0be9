// writeFileWhole: a new file whole, and a symbolic link followed, not
// replaced (a path such as /dev/stderr stays the link it is).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Output.h"

namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(WriteFileWhole, FollowsASymbolicLink) {
  char directory[] = "/tmp/linmc-output-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::filesystem::path dir = directory, file = dir / "file", link = dir / "link";
  ASSERT_TRUE(writeFileWhole(file.string(), "old\n"));
  std::filesystem::create_symlink(file, link);
  ASSERT_TRUE(writeFileWhole(link.string(), "new\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readText(file), "new\n");
  // Nothing is left beside either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
