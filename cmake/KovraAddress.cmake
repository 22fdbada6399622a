# A bearer token must never travel in the clear to another machine: an
# address is accepted over HTTPS, or over plain HTTP only to a loopback host.
function(kovra_check_address name value)
  if(value MATCHES "^https://[^/@?#]+/")
    return()
  endif()
  if(value MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?/")
    return()
  endif()
  message(FATAL_ERROR "${name} must be an https:// address, or http:// to a loopback host: '${value}'")
endfunction()
