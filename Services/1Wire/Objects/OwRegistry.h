#pragma once
// The process-wide registries of 1-Wire objects: every node and controller
// enters its registry when it is made (clones too) and leaves it when it is
// destroyed, so that nodes and controllers find each other by object ID
// whichever is loaded first. Changed only while the service client creates
// or frees objects; not locked.

#include <vector>

class TOwNode;
class TOwController;

std::vector<TOwNode*>& OwNodes();
std::vector<TOwController*>& OwControllers();
