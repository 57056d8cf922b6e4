// The shell-link file model: the links of tests/windows/shell_link_rows.h
// (winsim's, Wine's, one with ANSI strings), malformed files, and what a
// link read and written again keeps.
#include <gtest/gtest.h>

#include <string>

#include "shell/shell_link_file.h"
#include "test_image.h"
#include "windows/shell_link_rows.h"

namespace {

using namespace winsim::shell_link;
using shell_link_rows::Bytes;

const std::string kWinsim = Bytes(shell_link_rows::kWinsimLink, sizeof shell_link_rows::kWinsimLink);
const std::string kWine = Bytes(shell_link_rows::kWineLink, sizeof shell_link_rows::kWineLink);
const std::string kAnsi = Bytes(shell_link_rows::kAnsiLink, sizeof shell_link_rows::kAnsiLink);

Link TheFields(uint32_t attributes, uint32_t size) {
  Link l;
  l.target = "C:\\probe\\target.exe";
  l.strings[kWorkingDir] = "C:\\probe";
  l.strings[kArguments] = "/a \"b c\"";
  l.strings[kDescription] = "A description";
  l.strings[kIconLocation] = "C:\\probe\\target.exe";
  l.iconIndex = 3;
  l.showCommand = 7;
  l.hotkey = 0x0641;
  l.fileAttributes = attributes;
  l.fileSize = size;
  return l;
}

std::string Le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(ShellLinkFile, TheLinksOfEachWriter) {
  const struct {
    const char* what;
    const std::string& bytes;
    Link fields;
  } rows[] = {
      {"winsim's", kWinsim, TheFields(0x20, 4)},
      {"ANSI strings", kAnsi, TheFields(0x20, 4)},
      {"Wine's (an ID list, NULs counted into the strings)", kWine, TheFields(0, 0)},
  };
  for (const auto& row : rows) {
    Link link;
    ASSERT_TRUE(Parse(row.bytes, 1252, &link, nullptr)) << row.what;
    EXPECT_TRUE(link == row.fields) << row.what << ": " << link.target << "|" << link.arguments();
  }
  EXPECT_EQ(ShowBytes(Write(TheFields(0x20, 4), nullptr, 1252)), ShowBytes(kWinsim));
}

TEST(ShellLinkFile, MalformedFilesAreNoLinks) {
  auto with = [](size_t at, const std::string& bytes) { return kWinsim.substr(0, at) + bytes + kWinsim.substr(at + bytes.size()); };
  const size_t linkInfo = 0x4C, strings = 0x4C + 0x42;
  const struct {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"shorter than the header", kWinsim.substr(0, 0x4B)},
      {"header size 0x4D", with(0, Le32(0x4D))},
      {"another class id", with(4, "\x02")},
      {"an ID list that runs past the end", with(0x14, Le32(0xF7)) .substr(0, 0x4C) + std::string("\x10\x00\x04\x00", 4)},
      {"an ID list without its terminal item",
       with(0x14, Le32(0x01)).substr(0, 0x4C) + std::string("\x04\x00\x04\x00\x00\x00", 6)},
      {"a LinkInfo that runs past the end", with(linkInfo, Le32(0x1000))},
      {"a LinkInfo header under 0x1C", with(linkInfo + 4, Le32(0x18))},
      {"a LocalBasePath offset past the LinkInfo", with(linkInfo + 16, Le32(0x42))},
      {"a VolumeID of 0x10 bytes", with(linkInfo + 0x1C, Le32(0x10))},
      {"a string that runs past the end", with(strings, "\xFF\x00")},
      {"cut in the strings", kWinsim.substr(0, strings + 5)},
      {"an extra-data block of 5 bytes", kWinsim.substr(0, kWinsim.size() - 4) + Le32(5) + "x"},
      {"an extra-data block that runs past the end", kWinsim.substr(0, kWinsim.size() - 4) + Le32(0x20) + Le32(0xA0000003)},
      {"three bytes where a block would start", kWinsim.substr(0, kWinsim.size() - 4) + "\x01\x02\x03"},
  };
  for (const auto& row : rows) {
    Link link;
    link.target = "untouched";
    EXPECT_FALSE(Parse(row.bytes, 1252, &link, nullptr)) << row.what;
    EXPECT_EQ(link.target, "untouched") << row.what;
  }
}

TEST(ShellLinkFile, WhatAReaderTolerates) {
  const std::string block = Le32(12) + Le32(0xA0000009) + "data";
  const std::string body = kWinsim.substr(0, kWinsim.size() - 4);
  const struct {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"no terminal block", body},
      {"bytes after the terminal block", kWinsim + "trailing"},
      {"an extra-data block", body + block + Le32(0)},
  };
  for (const auto& row : rows) {
    Link link;
    Original original;
    ASSERT_TRUE(Parse(row.bytes, 1252, &link, &original)) << row.what;
    EXPECT_TRUE(link == TheFields(0x20, 4)) << row.what;
  }
  // The block is written back with the rest.
  Link link;
  Original original;
  ASSERT_TRUE(Parse(body + block + Le32(0), 1252, &link, &original));
  EXPECT_EQ(ShowBytes(Write(link, &original, 1252)), ShowBytes(body + block + Le32(0)));
}

// A new target drops what found the old one: Wine's ID list and LinkInfo,
// a relative path and the blocks that locate a target; the strings that did
// not change keep their bytes (here the NULs Wine counts).
TEST(ShellLinkFile, ANewTargetDropsWhatLocatedTheOldOne) {
  const std::string tracker = Le32(0x60) + Le32(0xA0000003) + std::string(0x58, 'T');
  const std::string store = Le32(12) + Le32(0xA0000009) + "prop";
  const std::string wine = kWine.substr(0, kWine.size() - 4) + tracker + store + Le32(0);
  Link link;
  Original original;
  ASSERT_TRUE(Parse(wine, 1252, &link, &original));
  EXPECT_EQ(ShowBytes(Write(link, &original, 1252)), ShowBytes(wine));  // as read
  link.target = "D:\\Other\\other.exe";
  const std::string out = Write(link, &original, 1252);
  Link again;
  Original read;
  ASSERT_TRUE(Parse(out, 1252, &again, &read));
  EXPECT_TRUE(again == link);
  EXPECT_TRUE(read.idList.empty());
  EXPECT_EQ(read.flags & kHasLinkTargetIdList, 0u);
  ASSERT_EQ(read.extra.size(), 1u);
  EXPECT_EQ(read.extra[0].signature, 0xA0000009u);
  EXPECT_EQ(read.raw[kArguments], original.raw[kArguments]);
}

// Code page 932: a string of a double-byte character and "x" counts 3, its
// bytes; a lead byte at the end of one string does not take the next
// string's count as its second byte.
TEST(ShellLinkFile, ANSIStringsCountBytes) {
  std::string bytes = kAnsi.substr(0, 0x4C + 0x42);
  bytes[0x14] = 0x36;  // LinkInfo, description, working directory, arguments; no Unicode
  bytes += std::string("\x03\x00\x83\x41x", 5) + std::string("\x01\x00\x83", 3) + std::string("\x02\x00/a", 4);
  Link link;
  Original original;
  ASSERT_TRUE(Parse(bytes + Le32(0), 932, &link, &original));
  EXPECT_EQ(link.description(), "\x83\x41x");
  EXPECT_EQ(link.workingDir(), "\x83");
  EXPECT_EQ(link.arguments(), "/a");
  EXPECT_FALSE(Parse(bytes.substr(0, bytes.size() - 5), 932, &link, nullptr));  // cut inside a string
  // Written again with another description, the arguments keep their bytes.
  link.strings[kDescription] = "\x83";
  Link back;
  ASSERT_TRUE(Parse(Write(link, &original, 932), 932, &back, nullptr));
  EXPECT_TRUE(back == link);
}

TEST(ShellLinkFile, ANetworkTargetIsItsShareAndSuffix) {
  // LinkInfo with a CommonNetworkRelativeLink only: NetName \\srv\share,
  // suffix app\x.exe.
  std::string net = Le32(0x14 + 13) + Le32(0) + Le32(0x14) + Le32(0) + Le32(0x20000) + std::string("\\\\srv\\share\0", 12);
  net += '\0';  // to the CommonNetworkRelativeLinkSize
  const uint32_t netAt = 0x1C, suffixAt = netAt + static_cast<uint32_t>(net.size());
  std::string li = Le32(0) + Le32(0x1C) + Le32(2) + Le32(0) + Le32(0) + Le32(netAt) + Le32(suffixAt) + net +
                   std::string("app\\x.exe\0", 10);
  li.replace(0, 4, Le32(static_cast<uint32_t>(li.size())));
  std::string bytes = kWinsim.substr(0, 0x4C);
  bytes[0x14] = 0x02;
  bytes += li + Le32(0);
  Link link;
  ASSERT_TRUE(Parse(bytes, 1252, &link, nullptr));
  EXPECT_EQ(link.target, "\\\\srv\\share\\app\\x.exe");
}

}  // namespace
