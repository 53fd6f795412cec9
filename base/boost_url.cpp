// Boost.URL compiled into this program instead of linked from a separate library.
#include <boost/url/src.hpp>
