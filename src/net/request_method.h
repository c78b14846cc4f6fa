// The request methods by name, and the numbers the request options carry for them.
#pragma once

enum class RequestMethod : int { Get = 0, Post = 1, Head = 2, Put = 3 };

// The method a number names for a request that knows the methods up to last; any other number is GET.
constexpr RequestMethod requestMethodOf(int number, RequestMethod last) {
    return number < 0 || number > static_cast<int>(last) ? RequestMethod::Get
                                                         : static_cast<RequestMethod>(number);
}

constexpr int methodNumber(RequestMethod method) {
    return static_cast<int>(method);
}

constexpr const char* verbOf(RequestMethod method) {
    switch (method) {
    case RequestMethod::Post:
        return "POST";
    case RequestMethod::Head:
        return "HEAD";
    case RequestMethod::Put:
        return "PUT";
    case RequestMethod::Get:
        break;
    }
    return "GET";
}
