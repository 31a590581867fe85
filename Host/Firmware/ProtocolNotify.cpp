/*
 * Queues newly installed interfaces for each registration and hands them out oldest first. A
 * registration's key is the address of its own heap record, so it stays the same while the vector
 * of owners grows. installed() appends to the queues, next() drops stale entries and returns the
 * first live one without removing it, and take() pops the front, so a caller pairs take() with a
 * next() on the same key.
 */
#include "Firmware/ProtocolNotify.h"

#include "Firmware/HandleDatabase.h"
#include "Support/Describe.h"

#include <algorithm>

namespace host::fw {

ProtocolNotify::Registration* ProtocolNotify::find(VOID* key) const {
  // Compared, never dereferenced: image code may pass anything as a key.
  for (const auto& registration : registrations_) {
    if (registration.get() == key) return registration.get();
  }
  return nullptr;
}

VOID* ProtocolNotify::add(const EFI_GUID& protocol, EFI_EVENT event) {
  return registrations_.emplace_back(std::make_unique<Registration>(Registration{protocol, event, {}})).get();
}

std::vector<EFI_EVENT> ProtocolNotify::installed(EFI_HANDLE handle, const EFI_GUID& protocol, VOID* interface) {
  std::vector<EFI_EVENT> events;
  for (const auto& registration : registrations_) {
    if (!sameGuid(registration->protocol, protocol)) continue;
    registration->fresh.push_back({handle, interface});
    events.push_back(registration->event);
  }
  return events;
}

std::optional<ProtocolNotify::Fresh> ProtocolNotify::next(VOID* key, const HandleDatabase& handles) {
  Registration* registration = find(key);
  if (!registration) return std::nullopt;
  // An interface uninstalled (or replaced) since it was noted is no longer new: it is gone.
  auto& fresh = registration->fresh;
  // The loop stops at the first live entry, so a stale one behind it stays until it reaches the
  // front.
  while (!fresh.empty() && !handles.carries(fresh.front().handle, registration->protocol, fresh.front().interface)) {
    fresh.pop_front();
  }
  if (fresh.empty()) return std::nullopt;
  return fresh.front();
}

void ProtocolNotify::take(VOID* key) {
  if (Registration* registration = find(key); registration && !registration->fresh.empty()) {
    registration->fresh.pop_front();
  }
}

void ProtocolNotify::eventClosed(EFI_EVENT event) {
  std::erase_if(registrations_, [event](const auto& registration) { return registration->event == event; });
}

}  // namespace host::fw
