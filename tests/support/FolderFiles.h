#pragma once
// Counting what a folder holds: tests that check nothing is left behind in a temporary folder.

#include <string>
#include <vector>

namespace kytest {

// Entries of a folder, hidden ones (a leading dot) left out; 0 when it cannot be read.
int fileCount(const std::string& folder);

// The files under a folder and all its folders (hidden ones too), by name relative to it.
std::vector<std::string> filesIn(const std::string& folder);

}  // namespace kytest
