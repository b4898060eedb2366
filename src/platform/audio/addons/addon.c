/* A format add-on: enables one format family in the audio layer when
 * BASS_PluginLoad loads it. TL_ADDON_FAMILY is set per module by the build. */

#ifndef TL_ADDON_FAMILY
#error "TL_ADDON_FAMILY must name the format family"
#endif

__attribute__((visibility("default"))) const char* TunelarkAddonFamily(void) { return TL_ADDON_FAMILY; }

__attribute__((visibility("default"))) int TunelarkAddonVersion(void) { return 1; }
