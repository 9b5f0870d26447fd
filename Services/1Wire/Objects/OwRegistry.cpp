#include "OwRegistry.h"

// Never destroyed: objects that outlive static destruction still leave them.
std::vector<TOwNode*>& OwNodes() {
  static auto* nodes = new std::vector<TOwNode*>();
  return *nodes;
}

std::vector<TOwController*>& OwControllers() {
  static auto* controllers = new std::vector<TOwController*>();
  return *controllers;
}
