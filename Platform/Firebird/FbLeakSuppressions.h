#ifndef ZK_PLATFORM_FIREBIRD_FBLEAKSUPPRESSIONS_H_
#define ZK_PLATFORM_FIREBIRD_FBLEAKSUPPRESSIONS_H_

// LeakSanitizer suppressions for every program that links the Firebird layer.
// The client library and the engine keep process-long caches (character set
// converters, ICU data) that they never free. The layer runs the checker with
// use_tls=0, so the dynamic loader's own blocks (dynamic TLS and link maps of
// dlopen'd plugins) are held where the checker does not look; with fast
// unwinding their stacks end in the loader. Our own allocations stay checked.
// A program that also links Qt appends its own lines to this text.
#define ZK_FB_LSAN_SUPPRESSIONS                                                        \
  "leak:libfbclient.so\nleak:libEngine12.so\nleak:libicuuc.so\nleak:libicui18n.so\n" \
  "leak:ld-linux-x86-64.so\nleak:_dl_map_object_deps\n"

#endif  // ZK_PLATFORM_FIREBIRD_FBLEAKSUPPRESSIONS_H_
