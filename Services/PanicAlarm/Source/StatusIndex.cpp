#include "StatusIndex.h"

size_t TStatusIndex::Locate(int32_t key) const {
  if (slots_.empty()) return 0;
  size_t mask = slots_.size() - 1;
  for (size_t i = Home(key);; i = (i + 1) & mask) {
    if (!slots_[i].used) return slots_.size();
    if (slots_[i].key == key) return i;
  }
}

uint32_t* TStatusIndex::Find(int32_t key) {
  size_t i = Locate(key);
  return i < slots_.size() ? &slots_[i].value : nullptr;
}

void TStatusIndex::Set(int32_t key, uint32_t value) {
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  size_t mask = slots_.size() - 1;
  size_t i = Home(key);
  while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask;
  if (!slots_[i].used) ++size_;
  slots_[i] = Slot{key, value, true};
}

void TStatusIndex::Erase(int32_t key) {
  size_t i = Locate(key);
  if (i >= slots_.size()) return;
  size_t mask = slots_.size() - 1;
  slots_[i].used = false;
  --size_;
  // Shift back the entries of the run behind the hole that may not jump it.
  for (size_t j = (i + 1) & mask; slots_[j].used; j = (j + 1) & mask) {
    size_t home = Home(slots_[j].key);
    bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    slots_[j].used = false;
    i = j;
  }
}

void TStatusIndex::Clear() {
  std::vector<Slot>().swap(slots_);
  size_ = 0;
}

void TStatusIndex::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.resize(old.empty() ? 64 : old.size() * 2);
  size_ = 0;
  for (const Slot& s : old)
    if (s.used) Set(s.key, s.value);
}
