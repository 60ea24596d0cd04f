# LUMENHARBOR_SANITIZE selects a sanitizer build for every target:
#   ""        none
#   address   AddressSanitizer + UndefinedBehaviorSanitizer
#   thread    ThreadSanitizer
set(LUMENHARBOR_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE LUMENHARBOR_SANITIZE PROPERTY STRINGS "" address thread)

if(LUMENHARBOR_SANITIZE STREQUAL "address")
  set(_san_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(LUMENHARBOR_SANITIZE STREQUAL "thread")
  set(_san_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT LUMENHARBOR_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMENHARBOR_SANITIZE must be empty, address or thread")
endif()

if(_san_flags)
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
endif()
