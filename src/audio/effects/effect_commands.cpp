// The effect commands of the command map.

#include "audio/effects/effect_params.h"

namespace tl {

bool HandlePresetCommand(int id);  // presets.cpp

// Command ids map onto the parameter operations: 240..243 toggle the stream effects by index (id −
// 240), 244..249 toggle DSP groups by id − 244, so 244 cycles the reverb algorithm; anything
// unmatched goes to the preset handler and its result is returned.
bool HandleEffectCommand(int id) {
    switch (id) {
        case 230: CycleParam(-1); return true;
        case 231: CycleParam(+1); return true;
        case 232: AdjustParam(+1); return true;
        case 233: AdjustParam(-1); return true;
        case 234: ResetParam(); return true;
        case 235: SetParamToMin(); return true;
        case 236: SetParamToMax(); return true;
        case 238: ShowPresetMenu(); return true;
        case 251: ToggleDspEffect(kGroupSpatial); return true;
        case 252: ToggleDspEffect(kGroupConvolution); return true;
        default: break;
    }
    if (id >= 240 && id <= 243) {
        ToggleStreamEffect(id - 240);
        return true;
    }
    if (id >= 244 && id <= 249) {
        ToggleDspEffect(id - 244);
        return true;
    }
    return HandlePresetCommand(id);
}

}  // namespace tl
