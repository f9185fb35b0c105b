#pragma once
// The person's own API keys for the cloud providers ("groq", "openai", "anthropic"), kept only in the keychain
// (account "byok-" + id), checked against the provider's model list before they are stored, never logged,
// shown or answered. Also the one place of the providers' API hosts, and the sentence for a provider's refusal.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace provider_keys {

// The provider's display label ("Groq", "OpenAI", "Claude"), or nothing for an id that is not a provider.
std::optional<std::string> provider_label(std::string_view id);

// The provider's API host, before every path of its requests: the public host, or VOXMERE_GROQ_URL,
// VOXMERE_OPENAI_URL, VOXMERE_ANTHROPIC_URL when it names a loopback address (its path prefix included).
// Nothing for an id that is not a provider.
std::optional<std::string> provider_host(std::string_view id);

// The provider's authorisation headers for `key` (Anthropic's own pair, else a bearer token).
std::vector<std::pair<std::string, std::string>> auth_headers(std::string_view id, const std::string& key);

// The stored key, or nothing (none stored, unreadable, or not a provider).
std::optional<std::string> provider_api_key(std::string_view id);

bool get_api_key_status(std::string_view id);

// Saves (checked, trimmed) or, for a blank key, removes the provider's key; nothing or the sentence. Waits at
// most the give-up time (40 s) for the check; a check that ends later stores nothing.
std::optional<std::string> set_provider_api_key(const std::string& provider, const std::string& key);

// Nothing when the provider accepts the key (or the id is not a provider), else the sentence.
std::optional<std::string> check_provider_key(std::string_view provider, const std::string& key);

// The sentence for a provider's refusal; a body placed in it is cut to its first 200 characters.
std::string cloud_failure_sentence(const std::string& label, std::uint16_t status, const std::string& body,
                                   const std::string& tail);

// For tests: how long the caller waits for the check before it gives up.
void set_give_up_after(std::chrono::milliseconds limit);

}  // namespace provider_keys
