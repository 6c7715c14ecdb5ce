// Objects the page holds by number (`rid`) between calls, such as a pending update. Shared by
// the plug-ins that hand them out and the resources plug-in that drops them. UI thread only.
#pragma once

#include <map>
#include <memory>

namespace zuv::framework::plugins {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  int add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(int rid) const;
  template <class T>
  std::shared_ptr<T> get_as(int rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  bool close(int rid);  // false when no such resource
  template <class T>
  std::size_t count_as() const {
    std::size_t n = 0;
    for (const auto& item : items_) n += std::dynamic_pointer_cast<T>(item.second) != nullptr;
    return n;
  }
  std::size_t size() const { return items_.size(); }

 private:
  int next_ = 1;
  std::map<int, std::shared_ptr<Resource>> items_;
};

}  // namespace zuv::framework::plugins
