#include "JNIObjectMap.h"

#include <map>
#include <utility>

#include "JNIGlobalObj.h"
#include "JNILocalObj.h"
#include "OSLib/CritSec.h"

namespace {

struct CMapState {
  CFastCriticalSection lock;
  std::map<void*, std::shared_ptr<CJNIGlobalObj>> peers;
};

// Built while the library loads and never destroyed: releasing global
// references needs the virtual machine, which is gone when the process
// runs its static destructors. JNI_OnUnload empties the map instead.
CMapState& State() {
  static CMapState* const state = new CMapState();
  return *state;
}

[[maybe_unused]] CMapState& g_builtAtLoad = State();

}  // namespace

std::shared_ptr<CJNIGlobalObj> CJNIObjectMap::Find(void* address) {
  CMapState& state = State();
  CCritSecLock lock(state.lock);
  const auto found = state.peers.find(address);
  return found != state.peers.end() ? found->second : nullptr;
}

bool CJNIObjectMap::Insert(void* address, std::shared_ptr<CJNIGlobalObj> peer) {
  if (address == nullptr || !peer) {
    return false;
  }
  CMapState& state = State();
  CCritSecLock lock(state.lock);
  state.peers.emplace(address, std::move(peer));
  return true;
}

std::shared_ptr<CJNIGlobalObj> CJNIObjectMap::Remove(void* address) {
  std::shared_ptr<CJNIGlobalObj> removed;
  CMapState& state = State();
  CCritSecLock lock(state.lock);
  const auto found = state.peers.find(address);
  if (found != state.peers.end()) {
    removed = std::move(found->second);
    state.peers.erase(found);
  }
  return removed;
}

std::shared_ptr<CJNIGlobalObj> CJNIObjectMap::FindByJavaObject(JNIEnv* env, jobject object) {
  CJNILocalObj local(env, object);
  void* const address = local.GetCObj();
  return address != nullptr ? Find(address) : nullptr;
}

void CJNIObjectMap::UnmapAndDelete(JNIEnv* env, const std::shared_ptr<CJNIGlobalObj>& peer) {
  if (!peer) {
    return;
  }
  void* const address = peer->GetCObj(env);
  if (address == nullptr) {
    return;
  }
  // The map's share goes outside the lock: the release may need the
  // virtual machine.
  std::shared_ptr<CJNIGlobalObj> removed = Remove(address);
}

void CJNIObjectMap::Clear() {
  std::map<void*, std::shared_ptr<CJNIGlobalObj>> removed;
  CMapState& state = State();
  {
    CCritSecLock lock(state.lock);
    removed.swap(state.peers);
  }
}

size_t CJNIObjectMap::Size() {
  CMapState& state = State();
  CCritSecLock lock(state.lock);
  return state.peers.size();
}
