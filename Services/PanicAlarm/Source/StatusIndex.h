#pragma once
// Object ID -> a small number (the slot of the object's status on the status
// board): open addressing with linear probing, so that indexing allocates
// nothing per object. Not thread-safe; the owner's lock guards it.

#include <cstddef>
#include <cstdint>
#include <vector>

class TStatusIndex {
 public:
  // The value stored for Key, or nullptr. Valid until the next Set or Erase.
  uint32_t* Find(int32_t key);
  void Set(int32_t key, uint32_t value);
  void Erase(int32_t key);
  // Forgets everything and frees the table.
  void Clear();
  size_t Size() const { return size_; }

 private:
  struct Slot {
    int32_t key = 0;
    uint32_t value = 0;
    bool used = false;
  };
  size_t Home(int32_t key) const { return (static_cast<uint32_t>(key) * 0x9E3779B1u) & (slots_.size() - 1); }
  // The slot of Key, or slots_.size().
  size_t Locate(int32_t key) const;
  void Grow();

  std::vector<Slot> slots_;  // size a power of two, or 0
  size_t size_ = 0;
};
