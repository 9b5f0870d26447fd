#pragma once
// Paths written compactly for tests: one entry per point with its type as a
// letter: N node, E end node, X closing end node, C control point.

#include <initializer_list>
#include <ostream>
#include <string>

#include "PathTypes.h"

struct TPathFixture {
  TPointArray Points;
  TPointTypeArray Types;
  bool operator==(const TPathFixture&) const = default;
};

struct TPathEntry {
  int32_t X;
  int32_t Y;
  char Type;
};

inline TPointType TypeOfLetter(char c) {
  switch (c) {
    case 'E': return ptEndNode;
    case 'X': return ptEndNodeClose;
    case 'C': return ptControl;
    default: return ptNode;
  }
}

inline char LetterOfType(TPointType t) {
  switch (t) {
    case ptNode: return 'N';
    case ptEndNode: return 'E';
    case ptEndNodeClose: return 'X';
    case ptControl: return 'C';
  }
  return '?';
}

inline TPathFixture MakePath(std::initializer_list<TPathEntry> entries) {
  TPathFixture p;
  for (const TPathEntry& e : entries) {
    p.Points.push_back(TPoint{e.X, e.Y});
    p.Types.push_back(TypeOfLetter(e.Type));
  }
  return p;
}

inline TPointTypeArray TypesOf(const std::string& letters) {
  TPointTypeArray t;
  for (char c : letters) t.push_back(TypeOfLetter(c));
  return t;
}

inline std::ostream& operator<<(std::ostream& os, const TPathFixture& p) {
  for (size_t i = 0; i < p.Points.size(); ++i)
    os << "(" << p.Points[i].X << "," << p.Points[i].Y << " "
       << (i < p.Types.size() ? LetterOfType(p.Types[i]) : '-') << ")";
  return os;
}

inline std::ostream& operator<<(std::ostream& os, const TPoint& p) { return os << "(" << p.X << "," << p.Y << ")"; }
