// Whole-image operations of the host: copying an image, swapping a finished
// run's image into place, and the change report between two images.
#ifndef WINSIM_IMAGE_H
#define WINSIM_IMAGE_H

#include <string>
#include <vector>

namespace winsim {

// Copies the directory tree FROM into TO (which must not exist).
bool CopyTree(const std::string& from, const std::string& to, std::string* error);
// Removes a directory tree; quiet when it is not there.
void RemoveTree(const std::string& dir);
// Exchanges two directories in one atomic step, so that a reader sees either
// the old image or the new one, never a mix.
bool ExchangeDirs(const std::string& a, const std::string& b, std::string* error);

struct ReportOptions {
  std::string title;                  // first line of the report
  std::vector<std::string> defects;   // handles left open and other faults of the run
  std::vector<std::string> ignored;   // Windows paths left out of the file changes
};

// The changes from image BEFORE to image AFTER, for a person to read:
// registry values and keys in .reg notation, files added, changed and
// removed (profile files entry by entry), attributes, the events the run
// recorded, and what is pending for the next restart.
std::string ChangeReport(const std::string& before, const std::string& after, const ReportOptions& options);

}  // namespace winsim

#endif  // WINSIM_IMAGE_H
