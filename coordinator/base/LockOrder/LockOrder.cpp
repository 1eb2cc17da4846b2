#include "LockOrder/LockOrder.h"

#include <execinfo.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/ThreadId.h"

namespace lockorder {

namespace {

// Threads are told apart by a number of their own, never reused: a new
// thread that gets the id of one that ended must not inherit its holds.
std::atomic<uint64_t> g_threadSerials{0};
thread_local uint64_t t_threadSerial = 0;

uint64_t ThisThread() {
  if (t_threadSerial == 0) {
    t_threadSerial = ++g_threadSerials;
  }
  return t_threadSerial;
}

const char* ModeText(TMode mode) {
  return mode == TMode::kShared ? "shared" : "exclusive";
}

// A thread that wants a lock in one mode waits for a holder in the other
// only when one of the two is exclusive: the locks are not fair, so a
// shared taker passes a shared holder even while an exclusive one waits.
bool Conflict(TMode wanted, TMode held) {
  return wanted == TMode::kExclusive || held == TMode::kExclusive;
}

std::string ThreadText() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
    name[0] = '\0';
  }
  return "thread " + std::to_string(platform::CurrentThreadId()) + " \"" + name + "\"";
}

struct TNode;
struct TKind;

// What an order says beyond the two modes.
enum TEdgeFlags : uint8_t {
  // The wait is a blocking try: it gives up for a holder that yields.
  kWantedByTry = 1,
  // The lock held was held by one that the blocking tries of it give up
  // for (its test, Yields, held when the order was taken).
  kHeldYields = 2,
  // The lock waited for was closed: the wait is only for the threads that
  // hold it since (its owner's teardown, and passers).
  kWantedClosed = 4,
  // The lock held was closed when the order was taken.
  kHeldClosed = 8
};

// One side of an order at the lock where it meets the next order of a
// path: the mode (and marks) in which the order wants the lock, or in
// which the next order's thread holds it.
struct TEnd {
  TMode mode;
  uint8_t flags;
  bool operator==(const TEnd&) const = default;
};

template <class TEdgeOf>
TEnd WantedEnd(const TEdgeOf& edge) {
  return TEnd{edge.wanted, static_cast<uint8_t>(edge.flags & (kWantedByTry | kWantedClosed))};
}

template <class TEdgeOf>
TEnd HeldEnd(const TEdgeOf& edge) {
  return TEnd{edge.held, static_cast<uint8_t>(edge.flags & (kHeldYields | kHeldClosed))};
}

// Whether a thread that wants a lock as `wanted` says waits for a thread
// that holds it as `held` says: the modes conflict, a try does not wait
// for a holder it gives up for, and a wait for a closed lock waits only
// for the orders taken while it was closed (not for the users it had
// before, who let go of it before it closed).
bool Waits(TEnd wanted, TEnd held) {
  if (!Conflict(wanted.mode, held.mode)) {
    return false;
  }
  if ((wanted.flags & kWantedByTry) != 0 && (held.flags & kHeldYields) != 0) {
    return false;
  }
  return (wanted.flags & kWantedClosed) == 0 || (held.flags & kHeldClosed) != 0;
}

// A lock held beside an edge's: by its node's serial, in the weakest mode
// it was held in every time the edge was seen.
struct TGuard {
  uint64_t serial;
  TMode mode;
};

// The same at the level of kinds: the guard's kind (its nesting left
// aside), in the weakest mode.
struct TKindGuard {
  const TKind* kind;
  TMode mode;
};

// Where orders were first taken: the thread, what it held and its stack.
// One wait shares one sighting among every order it is the first to take
// (a new lock brings one for each lock its thread holds).
struct TSighting {
  std::string thread;
  std::string holding;
  std::vector<void*> stack;
};

// An order seen: `to` waited for (in mode wanted) while `from` was held (in
// mode held), with the thread that did it first and what it held then, and
// the locks that every thread held whenever it took this order (its
// guards): two orders whose threads both held one lock, one of them
// exclusively, never run at the same moment, so a cycle through both can
// not deadlock.
struct TEdge {
  TNode* from;
  TNode* to;
  TMode held;
  TMode wanted;
  uint8_t flags;
  std::vector<TGuard> guards;
  // Where the order was first taken, for the report.
  std::shared_ptr<const TSighting> seen;
  // Its places in from->out and to->in.
  size_t outAt;
  size_t inAt;
};

// An order between two kinds: the first order of two locks of these kinds
// that made it, and the kinds of the locks every such order was taken
// beside.
struct TKindEdge {
  TKind* from;
  TKind* to;
  TMode held;
  TMode wanted;
  uint8_t flags;
  std::string fromLock;
  std::string toLock;
  std::vector<TKindGuard> guards;
  std::shared_ptr<const TSighting> seen;
};

// How many calls a recorded order keeps, and how many of them are the
// check's own (left out of a report).
constexpr size_t kStackFrames = 32;
constexpr size_t kCheckFrames = 2;

// The return addresses of the calls that led here, read along the frame
// pointers as the sanitizers read their own stacks (the builds that check
// keep frame pointers). The check records a stack for every order it has
// not seen, and every new lock brings new orders: the unwinder's tables
// (backtrace) cost the lifetime tests two fifths of their time under the
// sanitizers, this walk next to nothing. The walk stays inside the
// thread's stack and stops at a frame that does not lead up it, so a
// library built without frame pointers ends the stack early, never
// reads beyond it; the sanitizers are not told of these reads, which may
// pass the guard zones of other frames' locals.
__attribute__((noinline, no_sanitize("address", "thread", "undefined"))) std::vector<void*> StackHere() {
  thread_local uintptr_t stackLow = 0;
  thread_local uintptr_t stackHigh = 0;
  if (stackHigh == 0) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* base = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
        stackLow = reinterpret_cast<uintptr_t>(base);
        stackHigh = stackLow + size;
      }
      pthread_attr_destroy(&attributes);
    }
  }
  std::vector<void*> frames;
  frames.reserve(kStackFrames);
  // Each frame holds the caller's frame pointer, then the return address.
  uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  while (frames.size() < kStackFrames && frame >= stackLow && frame % sizeof(uintptr_t) == 0 &&
         frame + 2 * sizeof(uintptr_t) <= stackHigh) {
    const uintptr_t* const slots = reinterpret_cast<const uintptr_t*>(frame);
    if (slots[1] == 0) {
      break;
    }
    frames.push_back(reinterpret_cast<void*>(slots[1]));
    if (slots[0] <= frame) {
      break;
    }
    frame = slots[0];
  }
  return frames;
}

std::string StackText(const std::vector<void*>& stack) {
  std::string text;
  char** symbols = backtrace_symbols(stack.data(), static_cast<int>(stack.size()));
  if (symbols == nullptr) {
    return text;
  }
  for (size_t i = kCheckFrames; i < stack.size(); ++i) {
    text += std::string("       ") + symbols[i] + "\n";
  }
  std::free(symbols);
  return text;
}

std::shared_ptr<const TSighting> Sighted(std::string thread, std::string holding, std::vector<void*> stack) {
  return std::make_shared<const TSighting>(
      TSighting{std::move(thread), std::move(holding), std::move(stack)});
}

// A kind of lock, or a named nesting of one (its base the kind nested).
// Kinds stay for the life of the graph: their orders outlive the locks
// that made them.
struct TKind {
  std::string name;
  TKind* base;
  std::unordered_set<TKindEdge*> out;
  std::unordered_set<TKindEdge*> in;
  // Of a base kind: the kinds of guards some lock of this kind was seen
  // beside two locks of (a function under two workspaces): such a guard
  // does not name one lock for all orders that meet at a lock of this
  // kind.
  std::unordered_set<const TKind*> mixedGuards;
};

struct TNode {
  uint64_t serial;
  std::string name;
  // Made before any name was given (Yields): the first name names it.
  bool unnamed = false;
  // Null: the lock is checked by itself only.
  TKind* kind = nullptr;
  // Every new lock brings orders and takes them along when it goes: kept
  // in vectors, each order knowing its places (TEdge::outAt, inAt).
  std::vector<TEdge*> out;
  std::vector<TEdge*> in;
  // The lock of each guard kind it was seen beside (its owner).
  std::unordered_map<const TKind*, uint64_t> owners;
  // Acquisitions held now, by every thread.
  uint32_t holds = 0;
  // Closed while held: closed once those holds are let go.
  bool closing = false;
  bool closed = false;
  // Whether its blocking tries give up for its holder now.
  PFN_YIELDS yields = nullptr;
  const void* yieldsContext = nullptr;
};

struct TEdgeKey {
  uint64_t from;
  uint64_t to;
  TMode held;
  TMode wanted;
  uint8_t flags;
  bool operator==(const TEdgeKey&) const = default;
};

struct TEdgeKeyHash {
  size_t operator()(const TEdgeKey& key) const {
    return std::hash<uint64_t>()(key.from * 0x9E3779B97F4A7C15ull ^ key.to) ^
           (static_cast<size_t>(key.held) << 1) ^ static_cast<size_t>(key.wanted) ^
           (static_cast<size_t>(key.flags) << 2);
  }
};

struct TKindEdgeKey {
  const TKind* from;
  const TKind* to;
  TMode held;
  TMode wanted;
  uint8_t flags;
  bool operator==(const TKindEdgeKey&) const = default;
};

struct TKindEdgeKeyHash {
  size_t operator()(const TKindEdgeKey& key) const {
    return std::hash<const void*>()(key.from) * 31 ^ std::hash<const void*>()(key.to) ^
           (static_cast<size_t>(key.held) << 1) ^ static_cast<size_t>(key.wanted) ^
           (static_cast<size_t>(key.flags) << 2);
  }
};

// One acquisition of a thread; the node is the one the lock had then, null
// once the lock is destroyed (Forget), the kind the one it was taken as (a
// nesting, or none).
struct THeld {
  const void* lock;
  TNode* node;
  TMode mode;
  TKind* kind;
};

// What the graph keeps of a thread: its acquisitions, and the locks whose
// acquisitions are a nesting of their kind (Nest).
struct TThread {
  std::vector<THeld> held;
  std::vector<std::pair<const void*, std::string>> nests;
};

// A nested kind: its base kind, the nesting's text and how deep it nests
// (1 for a nesting of the lock itself).
struct TNesting {
  const TKind* base;
  std::string_view text;
  uint32_t depth;
  bool operator==(const TNesting&) const = default;
};

struct TNestingHash {
  size_t operator()(const TNesting& key) const {
    return std::hash<const void*>()(key.base) * 31 ^ std::hash<std::string_view>()(key.text) ^ key.depth;
  }
};

// A search for a cycle through a new order, in the graph of locks or of
// kinds: from the lock it wants forward to the lock it holds, or backward,
// from the end with fewer orders. A step is a lock and the side the path
// meets it with (forward: how the path wants it; backward: how it holds
// it). A cycle of one order is a kind taken under itself. `guarded` tells a
// cycle whose orders never run at one moment; the search looks on past it.
template <class TEdgeOf, class TGuarded>
std::vector<const TEdgeOf*> FindCycleThrough(const TEdgeOf& closing, TGuarded&& guarded) {
  using TNodeOf = std::remove_pointer_t<decltype(closing.from)>;
  TNodeOf* const start = closing.to;
  TNodeOf* const end = closing.from;
  if (start == end) {
    std::vector<const TEdgeOf*> cycle{&closing};
    return Waits(WantedEnd(closing), HeldEnd(closing)) && !guarded(cycle) ? cycle
                                                                          : std::vector<const TEdgeOf*>{};
  }
  if (start->out.empty() || end->in.empty()) {
    return {};
  }
  // From the end with fewer edges: most new edges lead from or to a lock
  // that was made a moment ago.
  const bool forward = start->out.size() <= end->in.size();
  struct TStep {
    TNodeOf* node;
    TEnd side;
    bool operator==(const TStep&) const = default;
  };
  struct TStepHash {
    size_t operator()(const TStep& step) const {
      return std::hash<const void*>()(step.node) ^ (static_cast<size_t>(step.side.mode) << 1) ^
             (static_cast<size_t>(step.side.flags) << 2);
    }
  };
  const TStep first = forward ? TStep{start, WantedEnd(closing)} : TStep{end, HeldEnd(closing)};
  std::unordered_map<TStep, std::pair<TStep, const TEdgeOf*>, TStepHash> reached;
  reached.emplace(first, std::make_pair(first, nullptr));
  std::deque<TStep> queue{first};
  while (!queue.empty()) {
    const TStep step = queue.front();
    queue.pop_front();
    for (const TEdgeOf* edge : forward ? step.node->out : step.node->in) {
      if (forward ? !Waits(step.side, HeldEnd(*edge)) : !Waits(WantedEnd(*edge), step.side)) {
        continue;
      }
      TNodeOf* const next = forward ? edge->to : edge->from;
      const TEnd side = forward ? WantedEnd(*edge) : HeldEnd(*edge);
      if (next == (forward ? end : start)) {
        if (forward ? !Waits(side, HeldEnd(closing)) : !Waits(WantedEnd(closing), side)) {
          continue;
        }
        std::vector<const TEdgeOf*> path{edge};
        for (TStep at = step; !(at == first);) {
          const auto& [before, via] = reached.at(at);
          path.push_back(via);
          at = before;
        }
        std::vector<const TEdgeOf*> cycle{&closing};
        if (forward) {
          cycle.insert(cycle.end(), path.rbegin(), path.rend());
        } else {
          cycle.insert(cycle.end(), path.begin(), path.end());
        }
        if (guarded(cycle)) {
          continue;  // its orders never run at one moment: look on
        }
        return cycle;
      }
      const TStep reachedStep{next, side};
      if (reached.count(reachedStep) != 0) {
        continue;
      }
      reached.emplace(reachedStep, std::make_pair(step, edge));
      queue.push_back(reachedStep);
    }
  }
  return {};
}

}  // namespace

struct CLockOrderGraph::TState {
  PFN_REPORT report;
  void* context;
  std::mutex lock;
  uint64_t nextSerial = 0;
  // By value: a map's entries stay where they are while it grows.
  std::unordered_map<const void*, TNode> nodes;
  std::unordered_map<TEdgeKey, TEdge, TEdgeKeyHash> edges;
  std::unordered_map<std::string, std::unique_ptr<TKind>> kinds;
  std::unordered_map<TKindEdgeKey, std::unique_ptr<TKindEdge>, TKindEdgeKeyHash> kindEdges;
  std::unordered_map<uint64_t, TThread> threads;
  // The nested kinds made so far; their keys view the texts kept here.
  std::unordered_map<TNesting, TKind*, TNestingHash> nestings;
  std::unordered_set<std::string> nestingTexts;

  // The node of a lock the graph has seen, or null.
  TNode* Known(const void* lockAddress) {
    const auto found = nodes.find(lockAddress);
    return found != nodes.end() ? &found->second : nullptr;
  }

  TNode* NodeOf(const void* lockAddress, const char* name, uint32_t flags = kNoFlags) {
    TNode* const node = &nodes[lockAddress];
    if (node->serial == 0) {
      node->serial = ++nextSerial;
      node->name = NameOf(lockAddress, name);
      node->unnamed = name == nullptr;
    } else if (node->unnamed && name != nullptr) {
      node->name = NameOf(lockAddress, name);
      node->unnamed = false;
    }
    if ((flags & kKindByName) != 0 && name != nullptr && node->kind == nullptr) {
      node->kind = KindNamed(name, nullptr);
    }
    return node;
  }

  // The kind of this name, or the nesting of this name of `base`.
  TKind* KindNamed(const std::string& name, TKind* base) {
    std::unique_ptr<TKind>& kind = kinds[name];
    if (!kind) {
      kind = std::make_unique<TKind>();
      kind->name = name;
      kind->base = base != nullptr ? base : kind.get();
    }
    return kind.get();
  }

  // The kind the thread takes the node's lock as: its nesting, if it named
  // one; null for a lock without kind.
  TKind* KindTaken(const TThread* thread, const void* lockAddress, TNode* node) {
    if (node->kind == nullptr || thread == nullptr) {
      return node->kind;
    }
    for (auto nest = thread->nests.rbegin(); nest != thread->nests.rend(); ++nest) {
      if (nest->first == lockAddress) {
        return Nesting(node->kind, nest->second, 1);
      }
      if (nest->first != nullptr) {
        continue;
      }
      // Numbered by how deep it nests: the orders of a tree taken from its
      // root down run from one depth to the next, never back.
      const uint32_t depth = OthersOfKind(*thread, node);
      if (depth != 0) {
        return Nesting(node->kind, nest->second, depth);
      }
    }
    return node->kind;
  }

  // The kind "<base> (<nesting>)", or "<base> (<nesting>, <depth> deep)".
  // Looked up at every acquisition under a nesting, so it is made once.
  TKind* Nesting(TKind* base, const std::string& text, uint32_t depth) {
    const auto found = nestings.find(TNesting{base, text, depth});
    if (found != nestings.end()) {
      return found->second;
    }
    TKind* const kind = KindNamed(
        base->name + " (" + text + (depth > 1 ? ", " + std::to_string(depth) + " deep)" : ")"), base);
    nestings.emplace(TNesting{base, *nestingTexts.insert(text).first, depth}, kind);
    return kind;
  }

  // How many other locks of the node's kind the thread holds.
  static uint32_t OthersOfKind(const TThread& thread, const TNode* node) {
    uint32_t others = 0;
    for (auto each = thread.held.begin(); each != thread.held.end(); ++each) {
      const TNode* held = each->node;
      if (held != nullptr && held != node && held->kind != nullptr && held->kind->base == node->kind &&
          std::none_of(thread.held.begin(), each,
                       [held](const THeld& before) { return before.node == held; })) {
        ++others;
      }
    }
    return others;
  }

  // The name with the lock's address, unless it shows that already (the
  // debug name of an object lock).
  static std::string NameOf(const void* lockAddress, const char* name) {
    char address[40];
    std::snprintf(address, sizeof address, "%p", lockAddress);
    const std::string text = name != nullptr ? name : "?";
    return text.find(address) != std::string::npos ? text : text + " [" + address + "]";
  }

  TThread* ThreadState(uint64_t thread) {
    const auto found = threads.find(thread);
    return found != threads.end() ? &found->second : nullptr;
  }

  void ForgetIfIdle(uint64_t thread) {
    const auto found = threads.find(thread);
    if (found != threads.end() && found->second.held.empty() && found->second.nests.empty()) {
      threads.erase(found);
    }
  }

  // One acquisition of the node less; a closing node with none left is
  // closed.
  void LetGo(const THeld& held) {
    TNode* const node = held.node;
    if (node == nullptr) {
      return;
    }
    --node->holds;
    if (node->closing && node->holds == 0) {
      node->closing = false;
      node->closed = true;
    }
  }

  std::string Holding(const std::vector<THeld>& held) {
    std::string text;
    for (const THeld& each : held) {
      const TNode* node = each.node;
      if (node == nullptr) {
        continue;
      }
      text.append(text.empty() ? "" : ", ").append(node->name).append(" ").append(ModeText(each.mode));
    }
    return text.empty() ? "nothing" : text;
  }

  // Whether two orders of the cycle exclude each other: a lock that both
  // threads held, one of them exclusively (the workspace lock an unload
  // holds exclusively and a callback shared).
  static bool Guarded(const std::vector<const TEdge*>& cycle) {
    for (size_t i = 0; i < cycle.size(); ++i) {
      for (size_t j = i + 1; j < cycle.size(); ++j) {
        for (const TGuard& first : cycle[i]->guards) {
          for (const TGuard& second : cycle[j]->guards) {
            if (first.serial == second.serial && Conflict(first.mode, second.mode)) {
              return true;
            }
          }
        }
      }
    }
    return false;
  }

  // The same for a cycle of kinds, whose orders were seen on other locks:
  // two orders that meet at a lock keep apart when both were taken beside
  // a lock of one guard kind, one of them exclusively, and every lock of
  // the kind where they meet was seen beside one lock of that guard kind
  // only: run on one lock there, both hold that same guard. A kind taken
  // under itself meets itself.
  static bool KindGuarded(const std::vector<const TKindEdge*>& cycle) {
    for (size_t i = 0; i < cycle.size(); ++i) {
      const TKindEdge& first = *cycle[i];
      const TKindEdge& second = *cycle[(i + 1) % cycle.size()];
      const TKind* meeting = first.to->base;
      for (const TKindGuard& a : first.guards) {
        for (const TKindGuard& b : second.guards) {
          if (a.kind == b.kind && Conflict(a.mode, b.mode) && meeting->mixedGuards.count(a.kind) == 0) {
            return true;
          }
        }
      }
    }
    return false;
  }

  // What identifies a guard: the lock itself, or its base kind. Null: the
  // held entry guards nothing (its lock went, or it has no kind).
  static uint64_t GuardKey(const TGuard& guard) { return guard.serial; }
  static uintptr_t GuardKey(const TKindGuard& guard) { return reinterpret_cast<uintptr_t>(guard.kind); }
  template <class TGuardOf>
  static TGuardOf GuardOf(const THeld& each, const TNode* node) {
    if constexpr (std::is_same_v<TGuardOf, TGuard>) {
      return TGuard{node->serial, each.mode};
    } else {
      return TKindGuard{each.kind != nullptr ? each.kind->base : nullptr, each.mode};
    }
  }

  // The guards of an order taken now: what the thread holds beside `from`,
  // a guard held twice in its stronger mode. A held entry becomes a guard
  // when its lock is still there and, for a guard kind, has a kind.
  template <class TGuardOf>
  std::vector<TGuardOf> GuardsOf(const std::vector<THeld>& held, const TNode* from) {
    std::vector<TGuardOf> guards;
    guards.reserve(held.size());
    ForEachGuard<TGuardOf>(held, from, [&](const TGuardOf& now) {
      for (TGuardOf& guard : guards) {
        if (GuardKey(guard) == GuardKey(now)) {
          guard.mode = now.mode == TMode::kExclusive ? TMode::kExclusive : guard.mode;
          return;
        }
      }
      guards.push_back(now);
    });
    return guards;
  }

  template <class TGuardOf, class TVisit>
  void ForEachGuard(const std::vector<THeld>& held, const TNode* from, TVisit&& visit) {
    for (const THeld& each : held) {
      const TNode* node = each.node;
      if (node == nullptr || node == from) {
        continue;
      }
      const TGuardOf guard = GuardOf<TGuardOf>(each, node);
      if (GuardKey(guard) != 0) {
        visit(guard);
      }
    }
  }

  // An order seen again: its guards are what both times held (what the
  // thread holds now beside `from`), in the weaker mode. True when they
  // shrank. Runs at every wait on an order seen before, so it works in
  // place.
  template <class TGuardOf>
  bool Narrow(std::vector<TGuardOf>& guards, const std::vector<THeld>& held, const TNode* from) {
    bool narrowed = false;
    size_t kept = 0;
    for (TGuardOf guard : guards) {
      bool again = false;
      bool exclusive = false;
      ForEachGuard<TGuardOf>(held, from, [&](const TGuardOf& now) {
        if (GuardKey(now) == GuardKey(guard)) {
          again = true;
          exclusive = exclusive || now.mode == TMode::kExclusive;
        }
      });
      if (!again) {
        narrowed = true;
        continue;
      }
      if (!exclusive && guard.mode != TMode::kShared) {
        guard.mode = TMode::kShared;
        narrowed = true;
      }
      guards[kept++] = guard;
    }
    guards.resize(kept);
    return narrowed;
  }

  // Each lock the thread holds or waits for was seen beside the locks it
  // holds: the owner of each guard kind it is seen beside, or two of them.
  // The pairs of a kind and a guard kind that no longer name one lock are
  // returned: the cycles they kept apart are looked at again.
  std::vector<std::pair<const TKind*, const TKind*>> SeeOwners(const std::vector<THeld>& held,
                                                               TNode* wanted) {
    std::vector<std::pair<const TKind*, const TKind*>> mixed;
    auto see = [&](TNode* node) {
      if (node == nullptr || node->kind == nullptr) {
        return;
      }
      for (const THeld& each : held) {
        const TNode* guard = each.node;
        if (guard == nullptr || guard == node || each.kind == nullptr) {
          continue;
        }
        const auto [owner, first] = node->owners.try_emplace(each.kind->base, guard->serial);
        if (!first && owner->second != guard->serial &&
            node->kind->base->mixedGuards.insert(each.kind->base).second) {
          mixed.emplace_back(node->kind->base, each.kind->base);
        }
      }
    };
    see(wanted);
    for (const THeld& each : held) {
      see(each.node);
    }
    return mixed;
  }

  // A guard kind no longer keeps orders apart at a kind: the orders of the
  // kind it guarded are looked at for a cycle again.
  bool LookAgain(const std::vector<std::pair<const TKind*, const TKind*>>& mixed, const THeld& last,
                 const TNode& wanted, TMode mode, TReport& report) {
    for (const auto& [kind, guardKind] : mixed) {
      for (const auto& [key, edge] : kindEdges) {
        if (edge->to->base != kind && edge->from->base != kind) {
          continue;
        }
        const TKind* const guard = guardKind;
        if (std::none_of(edge->guards.begin(), edge->guards.end(),
                         [guard](const TKindGuard& each) { return each.kind == guard; })) {
          continue;
        }
        const std::vector<const TKindEdge*> cycle = FindCycleThrough(*edge, &KindGuarded);
        if (!cycle.empty()) {
          const TNode* const holding = last.node;
          report = DescribeKindCycle(cycle, holding != nullptr ? holding->name : "?", wanted.name,
                                     ThreadText() + ", which sees a lock of kind " + kind->name +
                                         " beside two locks of kind " + guard->name +
                                         " (no longer one lock for the orders they guarded),",
                                     last.mode, mode);
          return true;
        }
      }
    }
    return false;
  }

  // The marks of an order from a held lock to the one waited for.
  static uint8_t FlagsOf(const THeld& held, const TNode* from, const TNode* to, uint32_t waitFlags) {
    uint8_t flags = 0;
    if ((waitFlags & kGivesUp) != 0) {
      flags |= kWantedByTry;
    }
    if (to->closed) {
      flags |= kWantedClosed;
    }
    if (from->closed) {
      flags |= kHeldClosed;
    } else if (held.mode == TMode::kExclusive && from->yields != nullptr &&
               from->yields(from->yieldsContext)) {
      flags |= kHeldYields;
    }
    return flags;
  }

  static std::string EdgeMarks(uint8_t flags) {
    std::string text;
    if ((flags & kHeldYields) != 0) {
      text += " (its holder one its tries give up for)";
    }
    if ((flags & kHeldClosed) != 0) {
      text += " (closed)";
    }
    if ((flags & kWantedByTry) != 0) {
      text += " (a blocking try)";
    }
    if ((flags & kWantedClosed) != 0) {
      text += " (closed: for who holds it since)";
    }
    return text;
  }

  TReport DescribeCycle(const std::vector<const TEdge*>& cycle) {
    const TEdge& closing = *cycle.front();
    TReport report{closing.from->name, closing.to->name, {}};
    report.text = "lock order: " + closing.seen->thread + " waits for " + closing.to->name + " (" +
                  ModeText(closing.wanted) + ") while it holds " + closing.from->name + " (" +
                  ModeText(closing.held) + "), which closes a cycle of waits that can deadlock:\n";
    uint32_t number = 0;
    for (const TEdge* edge : cycle) {
      report.text += "  " + std::to_string(++number) + ". " + edge->from->name + " held " +
                     ModeText(edge->held) + ", then " + edge->to->name + " wanted " + ModeText(edge->wanted) +
                     EdgeMarks(edge->flags) + ": by " + edge->seen->thread + ", which held " +
                     edge->seen->holding + ", at\n" + StackText(edge->seen->stack);
    }
    return report;
  }

  TReport DescribeKindCycle(const std::vector<const TKindEdge*>& cycle, const std::string& from,
                            const std::string& to, const std::string& thread, TMode held, TMode wanted) {
    TReport report{from, to, {}};
    report.text = "lock order: " + thread + " waits for " + to + " (" + ModeText(wanted) +
                  ") while it holds " + from + " (" + ModeText(held) +
                  "), which closes a cycle of lock kinds that can deadlock once its orders run on the same "
                  "locks:\n";
    uint32_t number = 0;
    for (const TKindEdge* edge : cycle) {
      report.text += "  " + std::to_string(++number) + ". a " + edge->from->name + " held " +
                     ModeText(edge->held) + ", then a " + edge->to->name + " wanted " +
                     ModeText(edge->wanted) + EdgeMarks(edge->flags) + ": first " + edge->fromLock +
                     " then " + edge->toLock + ", by " + edge->seen->thread + ", which held " +
                     edge->seen->holding + ", at\n" + StackText(edge->seen->stack);
    }
    return report;
  }

  // The orders of a wait between the kinds of the locks: each one new, or
  // taken with fewer guards than before, is looked at for a cycle. Kinds
  // of locks forgotten since stay.
  bool AddKindOrders(const std::vector<THeld>& held, TNode* node, TKind* wanted, TMode mode,
                     uint32_t waitFlags, std::shared_ptr<const TSighting>& sighting, TReport& report) {
    if (wanted == nullptr) {
      return false;
    }
    bool reported = false;
    for (const THeld& each : held) {
      TNode* const from = each.node;
      if (from == nullptr || from == node || each.kind == nullptr) {
        continue;
      }
      const uint8_t flags = FlagsOf(each, from, node, waitFlags);
      std::unique_ptr<TKindEdge>& edge = kindEdges[TKindEdgeKey{each.kind, wanted, each.mode, mode, flags}];
      bool changed = false;
      if (!edge) {
        if (!sighting) {
          sighting = Sighted(ThreadText(), Holding(held), StackHere());
        }
        edge.reset(new TKindEdge{each.kind, wanted, each.mode, mode, flags, from->name, node->name,
                                 GuardsOf<TKindGuard>(held, from), sighting});
        each.kind->out.insert(edge.get());
        wanted->in.insert(edge.get());
        changed = true;
      } else {
        changed = Narrow(edge->guards, held, from);
      }
      if (!changed || reported) {
        continue;
      }
      const std::vector<const TKindEdge*> cycle = FindCycleThrough(*edge, &KindGuarded);
      if (!cycle.empty()) {
        report = DescribeKindCycle(cycle, from->name, node->name, sighting ? sighting->thread : ThreadText(),
                                   each.mode, mode);
        reported = true;
      }
    }
    return reported;
  }
};

CLockOrderGraph::CLockOrderGraph(PFN_REPORT report, void* context) : m_state(std::make_unique<TState>()) {
  m_state->report = report;
  m_state->context = context;
}

CLockOrderGraph::~CLockOrderGraph() = default;

void CLockOrderGraph::Wait(const void* lock, const char* name, TMode mode, uint32_t flags) {
  TState& state = *m_state;
  TReport report;
  bool reported = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    TNode* const node = state.NodeOf(lock, name, flags);
    TThread* const thread = state.ThreadState(ThisThread());
    if (thread == nullptr || thread->held.empty()) {
      return;  // holds nothing: no order
    }
    const std::vector<THeld>& held = thread->held;
    bool own = false;
    bool ownExclusive = false;
    bool ownYields = false;
    for (const THeld& each : held) {
      if (each.node == node) {
        own = true;
        ownExclusive = ownExclusive || each.mode == TMode::kExclusive;
      }
    }
    if (ownExclusive && (flags & kGivesUp) != 0 && node->yields != nullptr) {
      ownYields = node->yields(node->yieldsContext);
    }
    if (own && (flags & kOthersOnly) == 0) {
      // A recursive lock, or a shared hold joined by its own thread, is
      // had at once: no order, and no wait; a try gives up for its own
      // hold when that yields.
      if ((flags & kRecursive) != 0 || (mode == TMode::kShared && !ownExclusive) || ownYields) {
        return;
      }
      report = TReport{node->name, node->name,
                       "lock order: " + ThreadText() + " waits for " + node->name + " (" + ModeText(mode) +
                           "), which it holds itself (" +
                           ModeText(ownExclusive ? TMode::kExclusive : TMode::kShared) + "); it holds " +
                           state.Holding(held) + "\n"};
      reported = true;
    } else {
      const auto mixed = state.SeeOwners(held, node);
      std::shared_ptr<const TSighting> sighting;
      for (const THeld& each : held) {
        TNode* const from = each.node;
        if (from == nullptr || from == node) {
          continue;
        }
        const uint8_t edgeFlags = TState::FlagsOf(each, from, node, flags);
        const auto [entry, isNew] =
            state.edges.try_emplace(TEdgeKey{from->serial, node->serial, each.mode, mode, edgeFlags});
        TEdge* const edge = &entry->second;
        if (!isNew) {
          // Seen before: only guards that held then and hold now still
          // keep its cycles apart.
          if (!state.Narrow(edge->guards, held, from) || reported) {
            continue;
          }
        } else {
          if (!sighting) {
            sighting = Sighted(ThreadText(), state.Holding(held), StackHere());
          }
          *edge = TEdge{from,           node,
                        each.mode,      mode,
                        edgeFlags,      state.GuardsOf<TGuard>(held, from),
                        sighting,       from->out.size(),
                        node->in.size()};
          from->out.push_back(edge);
          node->in.push_back(edge);
          if (reported) {
            continue;
          }
        }
        const std::vector<const TEdge*> cycle = FindCycleThrough(*edge, &TState::Guarded);
        if (!cycle.empty()) {
          report = state.DescribeCycle(cycle);
          reported = true;
        }
      }
      if (!reported) {
        reported = state.AddKindOrders(held, node, state.KindTaken(thread, lock, node), mode, flags, sighting,
                                       report);
      }
      if (!reported && !mixed.empty()) {
        reported = state.LookAgain(mixed, held.back(), *node, mode, report);
      }
    }
  }
  if (reported) {
    state.report(report, state.context);
  }
}

void CLockOrderGraph::Acquired(const void* lock, const char* name, TMode mode, uint32_t flags) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.NodeOf(lock, name, flags);
  ++node->holds;
  TThread& thread = state.threads[ThisThread()];
  thread.held.push_back(THeld{lock, node, mode, state.KindTaken(&thread, lock, node)});
}

void CLockOrderGraph::Released(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TThread* const thread = state.ThreadState(ThisThread());
  if (thread == nullptr) {
    return;
  }
  std::vector<THeld>& held = thread->held;
  for (auto each = held.rbegin(); each != held.rend(); ++each) {
    if (each->lock == lock) {
      state.LetGo(*each);
      held.erase(std::next(each).base());
      break;
    }
  }
  state.ForgetIfIdle(ThisThread());
}

void CLockOrderGraph::Forget(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  const auto found = state.nodes.find(lock);
  if (found == state.nodes.end()) {
    return;
  }
  TNode& node = found->second;
  // Each order leaves the list of its other end: the last one there takes
  // its place. No order leads from a node to itself.
  auto leave = [](std::vector<TEdge*>& list, size_t at, size_t TEdge::*place) {
    TEdge* const last = list.back();
    list[at] = last;
    last->*place = at;
    list.pop_back();
  };
  auto erase = [&](TEdge* edge) {
    state.edges.erase(TEdgeKey{edge->from->serial, edge->to->serial, edge->held, edge->wanted, edge->flags});
  };
  for (TEdge* edge : node.out) {
    leave(edge->to->in, edge->inAt, &TEdge::inAt);
    erase(edge);
  }
  for (TEdge* edge : node.in) {
    leave(edge->from->out, edge->outAt, &TEdge::outAt);
    erase(edge);
  }
  // A lock destroyed while held (its holder's teardown) leaves entries
  // that name no node.
  for (auto& [serial, thread] : state.threads) {
    for (THeld& each : thread.held) {
      if (each.node == &node) {
        each.node = nullptr;
      }
    }
  }
  state.nodes.erase(found);
}

void CLockOrderGraph::Name(const void* lock, const char* name, const char* kind) {
  if (name == nullptr) {
    return;
  }
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.NodeOf(lock, name);
  if (node->name.compare(0, std::strlen(name), name) != 0) {
    node->name = TState::NameOf(lock, name);
  }
  node->unnamed = false;
  if (kind != nullptr || node->kind == nullptr) {
    node->kind = state.KindNamed(kind != nullptr ? kind : name, nullptr);
  }
}

void CLockOrderGraph::Retext(const void* lock, const char* from, const char* to) {
  if (from == nullptr || to == nullptr || *from == '\0') {
    return;
  }
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.Known(lock);
  if (node == nullptr) {
    return;
  }
  std::string& name = node->name;
  const size_t at = name.find(from);
  if (at != std::string::npos) {
    name.replace(at, std::strlen(from), to);
  }
}

void CLockOrderGraph::Close(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.Known(lock);
  if (node == nullptr) {
    return;
  }
  // Closed again (the teardown moved on to another thread): as it was.
  if (!node->closed) {
    node->closing = node->holds != 0;
    node->closed = node->holds == 0;
  }
}

void CLockOrderGraph::Reopen(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  if (TNode* const node = state.Known(lock)) {
    node->closing = false;
    node->closed = false;
  }
}

void CLockOrderGraph::Yields(const void* lock, PFN_YIELDS yields, const void* context) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TNode* const node = state.NodeOf(lock, nullptr);
  node->yields = yields;
  node->yieldsContext = context;
}

void CLockOrderGraph::Nest(const void* lock, const char* nesting) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  state.threads[ThisThread()].nests.emplace_back(lock, nesting != nullptr ? nesting : "nested");
}

void CLockOrderGraph::Unnest(const void* lock) {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  TThread* const thread = state.ThreadState(ThisThread());
  if (thread == nullptr) {
    return;
  }
  auto& nests = thread->nests;
  for (auto each = nests.rbegin(); each != nests.rend(); ++each) {
    if (each->first == lock) {
      nests.erase(std::next(each).base());
      break;
    }
  }
  state.ForgetIfIdle(ThisThread());
}

void CLockOrderGraph::ThreadEnds() {
  TState& state = *m_state;
  std::lock_guard<std::mutex> guard(state.lock);
  const auto thread = state.threads.find(ThisThread());
  if (thread == state.threads.end()) {
    return;
  }
  for (const THeld& each : thread->second.held) {
    state.LetGo(each);
  }
  state.threads.erase(thread);
}

const char* NamedLock(const std::string& text) {
  // Never destroyed: locks are taken also while the process exits.
  static std::mutex* const lock = new std::mutex();
  static std::unordered_set<std::string>* const texts = new std::unordered_set<std::string>();
  std::lock_guard<std::mutex> guard(*lock);
  return texts->insert(text).first->c_str();
}

#if GDI_CHECK_LOCK_ORDER

namespace {

void ReportAndAbort(const TReport& report, void*) {
  std::fputs(report.text.c_str(), stderr);
  std::fflush(stderr);
  std::abort();
}

// Never destroyed: threads take and let go of locks also while the
// process exits.
CLockOrderGraph& ProcessGraph() {
  static CLockOrderGraph* const graph = new CLockOrderGraph(&ReportAndAbort, nullptr);
  return *graph;
}

// A thread that took a lock lets go of what it still holds when it ends.
struct TThreadEnd {
  bool took = false;
  ~TThreadEnd() {
    if (took) {
      ProcessGraph().ThreadEnds();
    }
  }
};
thread_local TThreadEnd t_threadEnd;

}  // namespace

void Wait(const void* lock, const char* name, TMode mode, uint32_t flags) {
  ProcessGraph().Wait(lock, name, mode, flags);
}

void Acquired(const void* lock, const char* name, TMode mode, uint32_t flags) {
  t_threadEnd.took = true;
  ProcessGraph().Acquired(lock, name, mode, flags);
}

void Released(const void* lock) {
  ProcessGraph().Released(lock);
}

void Forget(const void* lock) {
  ProcessGraph().Forget(lock);
}

void Name(const void* lock, const char* name, const char* kind) {
  ProcessGraph().Name(lock, name, kind);
}

void Retext(const void* lock, const char* from, const char* to) {
  ProcessGraph().Retext(lock, from, to);
}

void Close(const void* lock) {
  ProcessGraph().Close(lock);
}

void Reopen(const void* lock) {
  ProcessGraph().Reopen(lock);
}

void Yields(const void* lock, PFN_YIELDS yields, const void* context) {
  ProcessGraph().Yields(lock, yields, context);
}

void Nest(const void* lock, const char* nesting) {
  t_threadEnd.took = true;
  ProcessGraph().Nest(lock, nesting);
}

void Unnest(const void* lock) {
  ProcessGraph().Unnest(lock);
}

#endif

}  // namespace lockorder
