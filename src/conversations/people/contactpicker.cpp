/*
 * Holds the process's one picker, created on first use.
 */
#include "contactpicker.h"

namespace vesko {

ContactPicker &ContactPicker::shared()
{
    static UnavailableContactPicker picker;
    return picker;
}

} // namespace vesko
