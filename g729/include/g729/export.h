/* Symbol visibility of the codec library. The library is compiled with every
 * symbol hidden (-fvisibility=hidden); G729_EXPORT marks the public C and C++
 * interface, the only symbols libg729.so exports. Valid in C and C++. */
#ifndef G729_EXPORT_H
#define G729_EXPORT_H

#if defined(_WIN32)
#define G729_EXPORT
#elif defined(__GNUC__) || defined(__clang__)
#define G729_EXPORT __attribute__((visibility("default")))
#else
#define G729_EXPORT
#endif

#endif /* G729_EXPORT_H */
