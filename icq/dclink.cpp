/*
 * Keeps one process-wide factory for direct-connection managers; CreateDirectControl calls it when
 * set, and otherwise builds the base TDirectLink.
 */
#include "icq/dclink.h"

namespace icq {

namespace {
TDirectLinkFactory& Factory() {
  // A function-local static, built on first use.
  static TDirectLinkFactory factory;
  return factory;
}
}  // namespace

std::unique_ptr<TDirectLink> CreateDirectControl(uint32_t UIN) {
  // An empty factory, the start state or one reset by SetDirectControlFactory, falls through to
  // the default.
  if (Factory()) return Factory()(UIN);
  return std::make_unique<TDirectLink>(UIN);
}

void SetDirectControlFactory(TDirectLinkFactory Factory_) {
  Factory() = std::move(Factory_);
}

}  // namespace icq
