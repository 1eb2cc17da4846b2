// TGDIResultRef: where a driver call's result lands in the target object's
// result data. Made by the target, read by the order thread, the
// driver-error translation and the driver protocol's result lines.
#pragma once

#include <cstdint>

struct TGDIResultRef {
  int16_t* qual;
  int16_t* grade;
  int16_t* code;
  void** textList;     // the driver's list of texts
  void* resultRecord;  // the EXE_ERROR every GDI_* call receives last

  // Stores the five addresses and zeroes qualifier, grade, code and text list.
  static TGDIResultRef Make(int16_t* qual, int16_t* grade, int16_t* code, void** textList,
                            void* resultRecord) {
    *qual = 0;
    *grade = 0;
    *code = 0;
    *textList = nullptr;
    return TGDIResultRef{qual, grade, code, textList, resultRecord};
  }
};
