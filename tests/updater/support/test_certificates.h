// Certificates made at test time for the loopback TLS server: a test authority and the
// server identities it signs, sound or flawed.
#pragma once

#include <memory>
#include <string>

// A server's certificate and private key, both PEM.
struct TlsIdentity {
    std::string certificate_pem;
    std::string key_pem;
};

enum class CertificateFlaw {
    none,        // names 127.0.0.1 and is valid now
    wrong_name,  // names another host only
    expired,     // its validity ended yesterday
};

class TestAuthority {
public:
    // A fresh key and a self-signed authority certificate with a name of its own.
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    // The authority's certificate, PEM: the file a client trusts.
    const std::string& certificate_pem() const { return certificate_pem_; }
    // A server identity for 127.0.0.1 signed by this authority.
    TlsIdentity issue(CertificateFlaw flaw = CertificateFlaw::none) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificate_pem_;
};
