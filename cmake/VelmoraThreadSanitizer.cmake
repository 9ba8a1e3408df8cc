# ThreadSanitizer builds (VELMORA_SANITIZE=thread), used by scripts/tsan in a
# folder of their own. The global flags come from VELMORA_SANITIZE in the top
# CMakeLists; this file only holds what ThreadSanitizer needs beyond them.
# The test allocation counter sees this build through __SANITIZE_THREAD__ and
# counts through the sanitizer's allocation hooks instead of replacing malloc,
# which would hide every heap access from the race detector.
if(NOT VELMORA_SANITIZE MATCHES "(^|,)thread(,|$)")
    return()
endif()
if(VELMORA_SANITIZE MATCHES "(^|,)(address|leak|memory)(,|$)")
    message(FATAL_ERROR "VELMORA_SANITIZE=thread cannot be combined with address, leak or memory: "
                        "use a separate build folder for each (scripts/tsan uses build-tsan).")
endif()
