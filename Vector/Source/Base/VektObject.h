#pragma once
// The common base of what the undo history and the notification links pass
// around as a source: properties, controls and panels. Code that receives one
// finds out what it is with dynamic_cast.

class TVektObject {
 public:
  TVektObject() = default;
  virtual ~TVektObject() = default;
  TVektObject(const TVektObject&) = delete;
  TVektObject& operator=(const TVektObject&) = delete;
};
