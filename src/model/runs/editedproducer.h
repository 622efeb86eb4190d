/*
 * Holds one of four ways to obtain an edited file, each with just the data that way needs: a
 * resource, a render request, a conversion request or nothing. The static functions wrap their
 * argument in the matching alternative, so the choice and its data cannot disagree.
 */
#pragma once

#include "model/library/resourcedescriptor.h"
#include "model/runs/convertheicrequest.h"
#include "model/runs/mediarenderrequest.h"

#include <variant>

namespace lv {

// How the edited version of an asset reaches the destination.
struct EditedProducer {
    struct Resource {
        ResourceDescriptor resource;
        friend bool operator==(const Resource&, const Resource&) = default;
    };
    struct Render {
        MediaRenderRequest request;
        friend bool operator==(const Render&, const Render&) = default;
    };
    struct ConvertHEIC {
        ConvertHEICRequest request;
        friend bool operator==(const ConvertHEIC&, const ConvertHEIC&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    using Value = std::variant<Resource, Render, ConvertHEIC, None>;

    // A default-constructed producer holds None, although Resource is the variant's first
    // alternative.
    Value value = None{};

    static EditedProducer resource(ResourceDescriptor resource) { return {Resource{std::move(resource)}}; }
    static EditedProducer render(MediaRenderRequest request) { return {Render{std::move(request)}}; }
    static EditedProducer convertHEIC(ConvertHEICRequest request) { return {ConvertHEIC{std::move(request)}}; }
    static EditedProducer none() { return {None{}}; }

    // Values with different alternatives are unequal, whatever they carry.
    friend bool operator==(const EditedProducer&, const EditedProducer&) = default;
};

} // namespace lv
