// Owning holder of one GObject reference.
#pragma once

#include <glib-object.h>

#include <utility>

namespace corv::shell {

// Each holder owns at most one reference and drops it in its destructor; an empty holder owns
// nothing.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns.
  explicit GRef(T* owned) : ptr_(owned) {}
  // Adds a reference of its own, so the borrowed pointer stays the caller's; null gives an empty
  // holder.
  static GRef ref(T* borrowed) {
    return GRef(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }
  GRef(const GRef& other)
      : ptr_(other.ptr_ ? static_cast<T*>(g_object_ref(other.ptr_)) : nullptr) {}
  GRef(GRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  // Takes its argument by value, so the copy or move happens first and the old pointer is
  // unreferenced when `other` dies; assigning a holder to itself keeps its reference.
  GRef& operator=(GRef other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~GRef() {
    if (ptr_) g_object_unref(ptr_);
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace corv::shell
