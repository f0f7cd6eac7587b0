// The host's generic object reference.
//
// Hosts pass their surfaces to the component as plain object references; the
// component asks each object for the interface it needs (`PictureBox`) and
// rejects an object that does not offer it. Any host type derives from
// `Object` (virtually, so that a class may offer several interfaces).
#pragma once

#include <memory>

namespace StandardEffects {

class Object {
 public:
  virtual ~Object() = default;

 protected:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
};

using ObjectRef = std::shared_ptr<Object>;

}  // namespace StandardEffects
