// A plain model of the DOS pattern rules for the fuzz targets: name and
// pattern split at the last dot of their last '/' part ("." and ".." have
// no extension), each part matched by a table: '*' any run, '?' one
// character or none once the part has ended, ASCII case ignored.
#pragma once

#include <string>
#include <vector>

namespace fuzzcheck {

inline char ModelUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

inline bool ModelPart(const std::string& p, const std::string& s) {
  // at[i][j]: pattern from i matches name from j.
  std::vector<std::vector<char>> at(p.size() + 1, std::vector<char>(s.size() + 1, 0));
  at[p.size()][s.size()] = 1;
  for (std::size_t i = p.size(); i-- > 0;)
    for (std::size_t j = s.size() + 1; j-- > 0;) {
      if (p[i] == '*')
        at[i][j] = at[i + 1][j] || (j < s.size() && at[i][j + 1]);
      else if (p[i] == '?')
        at[i][j] = j < s.size() ? at[i + 1][j + 1] : at[i + 1][j];
      else if (j < s.size() && ModelUpper(p[i]) == ModelUpper(s[j]))
        at[i][j] = at[i + 1][j + 1];
    }
  return at[0][0] != 0;
}

inline std::size_t ModelDot(const std::string& s) {
  std::size_t slash = s.rfind('/');
  std::size_t from = slash == std::string::npos ? 0 : slash + 1;
  std::string last = s.substr(from);
  if (last == "." || last == "..") return std::string::npos;
  std::size_t dot = s.rfind('.');
  return dot == std::string::npos || dot < from ? std::string::npos : dot;
}

inline bool ModelDosPattern(const std::string& p, const std::string& s) {
  std::size_t pd = ModelDot(p), sd = ModelDot(s);
  std::string pBase = pd == std::string::npos ? p : p.substr(0, pd);
  std::string pExt = pd == std::string::npos ? "" : p.substr(pd + 1);
  std::string sBase = sd == std::string::npos ? s : s.substr(0, sd);
  std::string sExt = sd == std::string::npos ? "" : s.substr(sd + 1);
  return ModelPart(pBase, sBase) && ModelPart(pExt, sExt);
}

}  // namespace fuzzcheck
