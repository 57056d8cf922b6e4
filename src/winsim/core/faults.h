// Injected faults: a table of (call, occurrence, error) rows that makes the
// Nth call of a platform function fail with a chosen error, so that a test or
// an image can drive the program down its failure paths. The rows come from
// the tests (Machine::AddFault), from an image's machine.ini section
//   [Faults]
//   CopyFileA=2,32       the second call of CopyFileA fails with error 32
//   RegOpenKeyExA=*,5    every call fails with error 5
//   WritePrivateProfileStringA=3-,112   the third call and every later one
//                        fail with error 112 (a disk that fills up)
// and from the native command line (--fault CopyFileA=2,32).
#ifndef WINSIM_CORE_FAULTS_H
#define WINSIM_CORE_FAULTS_H

#include <string>
#include <vector>

#include "core/apis.h"
#include "winsim/win32_api.h"

namespace winsim {

struct FaultRule {
  Api api;
  int occurrence;  // 1 = the first call after the rule was added; 0 = every call
  DWORD error;     // the error the failing call gives
  bool onward = false;  // the calls from the occurrence on fail, not it alone
  int seen = 0;    // calls of the function since the rule was added
};

// A fault that fired: which call, the how-many-th since its rule was added
// (for an image's rules: since the program started), the error it gave.
struct FiredFault {
  Api api;
  int call;
  DWORD error;
};

// Reads "Function=occurrence,error" (the error decimal or 0x hexadecimal).
// False with a reason for an unknown function, one that cannot fail, or a
// malformed occurrence or error.
bool ParseFaultRule(const std::string& function, const std::string& text, FaultRule* rule, std::string* why);
// The same from one text "Function=occurrence,error".
bool ParseFaultText(const std::string& text, FaultRule* rule, std::string* why);

class FaultTable {
 public:
  void Add(const FaultRule& rule) { rules_.push_back(rule); }
  // Counts the call; true when a rule fires for it, with its error.
  bool Fires(Api api, DWORD* error);
  const std::vector<FiredFault>& fired() const { return fired_; }
  // The calls of a function so far (each call that can fail is counted, a
  // rule or not): the occurrences a fault can be put on.
  int Calls(Api api) const { return calls_[static_cast<size_t>(api)]; }
  // Drops every rule; the counts go on.
  void ClearRules() { rules_.clear(); }

 private:
  std::vector<FaultRule> rules_;
  std::vector<FiredFault> fired_;
  int calls_[static_cast<size_t>(Api::kCount)] = {};
};

}  // namespace winsim

#endif  // WINSIM_CORE_FAULTS_H
