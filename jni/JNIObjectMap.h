// The global peers by coordinator address: the peers of the workspaces and
// of the workspace iterator, which the engine callbacks look up on their
// own threads. Every operation holds the map's lock for the map operation
// only; a peer found is a share, so it stays valid for the finder while
// another thread unmaps and deletes it.
#pragma once

#include <jni.h>

#include <cstddef>
#include <memory>

class CJNIGlobalObj;

class CJNIObjectMap {
 public:
  static std::shared_ptr<CJNIGlobalObj> Find(void* address);
  // False for a null address or peer; an address mapped already keeps its
  // peer (and the answer is true).
  static bool Insert(void* address, std::shared_ptr<CJNIGlobalObj> peer);
  // Takes the entry out and hands over the map's share.
  static std::shared_ptr<CJNIGlobalObj> Remove(void* address);
  static std::shared_ptr<CJNIGlobalObj> FindByJavaObject(JNIEnv* env, jobject object);
  // Removes the entry of the peer's address and drops the map's share of
  // the peer that was mapped there; a null peer is ignored.
  static void UnmapAndDelete(JNIEnv* env, const std::shared_ptr<CJNIGlobalObj>& peer);
  // Drops every entry (when the library is unloaded).
  static void Clear();
  static size_t Size();
};
