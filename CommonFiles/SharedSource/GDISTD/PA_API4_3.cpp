// The 4.3 generation's one binding to the platform adapter, built first of
// the skeleton's globals.
#include "PA_API4_3.h"

CPA_API4_3 g_StdLogPA __attribute__((init_priority(1001))) ("StdLog_PA");

CPA_API4_3& GetPA() {
  return g_StdLogPA;
}
